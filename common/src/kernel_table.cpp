/*
 * Chooses which entry of a family's kernel table to run. The first entry whose needs the CPU meets
 * is the default, so a table lists its fastest kernel first; an override list may name another. An
 * override that cannot be followed yields the default and a message, which chooseKernelHere prints
 * to stderr.
 */
#include "common/kernel_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kinetra_common {
namespace {

// The name `override` gives `family` ("" when none): the last
// "family:name" item of its comma-separated list.
std::string_view namedFor(std::string_view family, std::string_view override) {
    // For family "a", the list "a:x,b:y,a:z" gives "z"; an item without a colon is skipped. The
    // result is a view into the override's text, which must outlive it.
    std::string_view named;
    while (!override.empty()) {
        const std::size_t comma = override.find(',');
        const std::string_view item = override.substr(0, comma);
        override = comma == std::string_view::npos ? std::string_view() : override.substr(comma + 1);
        const std::size_t colon = item.find(':');
        if (colon != std::string_view::npos && item.substr(0, colon) == family) named = item.substr(colon + 1);
    }
    return named;
}

std::string missingFeatures(unsigned missing) {
    std::string names;
    // The test for 0 ends the loop once the shift drops the top bit.
    for (unsigned bit = 1; bit != 0 && bit <= missing; bit <<= 1) {
        if ((missing & bit) == 0) continue;
        if (!names.empty()) names += ',';
        names += cpuFeatureName(static_cast<CpuFeature>(bit));
    }
    return names;
}

}  // namespace

std::size_t chooseKernel(const char* family, const std::vector<KernelNeeds>& kernels, const CpuFeatures& features,
                         const char* override, std::string* message) {
    message->clear();
    // When the CPU meets no entry's needs the last one is used, so the table must not be empty and
    // should end with a kernel that needs nothing.
    std::size_t fastest = kernels.size() - 1;
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        if (features.has(kernels[k].needs)) {
            fastest = k;
            break;
        }
    }
    const std::string_view named = namedFor(family, override == nullptr ? "" : override);
    if (named.empty()) return fastest;
    std::string known;
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        if (named == kernels[k].name) {
            // A named kernel is still checked against the CPU, since running it without its
            // instruction sets would end the process.
            if (features.has(kernels[k].needs)) return k;
            *message = "KINETRA_KERNEL: this CPU cannot run " + std::string(family) + " kernel '" + std::string(named) +
                       "' (it lacks " + missingFeatures(kernels[k].needs & ~features.bits) + "); using '" +
                       kernels[fastest].name + "'";
            return fastest;
        }
        known += known.empty() ? "" : ", ";
        known += kernels[k].name;
    }
    *message = "KINETRA_KERNEL: no " + std::string(family) + " kernel '" + std::string(named) + "' (there are " +
               known + "); using '" + kernels[fastest].name + "'";
    return fastest;
}

std::size_t chooseKernelHere(const char* family, const std::vector<KernelNeeds>& kernels) {
    std::string message;
    // getenv gives null when the variable is unset, which counts as an empty override.
    const std::size_t chosen = chooseKernel(family, kernels, cpuFeatures(), std::getenv("KINETRA_KERNEL"), &message);
    if (!message.empty()) std::fprintf(stderr, "kinetra: %s\n", message.c_str());
    return chosen;
}

}  // namespace kinetra_common
