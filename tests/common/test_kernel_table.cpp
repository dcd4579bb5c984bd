// The kernels' choice: the fastest the CPU runs, or the one KINETRA_KERNEL
// names, with a message where the named one cannot be taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kernel_table.h"

namespace {

using kinetra_common::chooseKernel;
using kinetra_common::CpuFeatures;
using kinetra_common::KernelNeeds;

constexpr unsigned avx2PopcntBmi = kinetra_common::cpuAvx2 | kinetra_common::cpuPopcnt | kinetra_common::cpuBmi;

// A family shaped as the motion runs' one.
const std::vector<KernelNeeds> family = {{"avx2", avx2PopcntBmi}, {"sse2", 0}, {"values", 0}};

TEST(KernelTable, FastestRunnableOrTheNamedOneWithAMessageWhereItCannotBe) {
    const CpuFeatures all{avx2PopcntBmi | kinetra_common::cpuFma}, none{0}, avx2Only{kinetra_common::cpuAvx2};
    const struct Case {
        const char* override;
        CpuFeatures features;
        std::size_t expected;
        std::string message;
    } cases[] = {
        {nullptr, all, 0, ""},
        {nullptr, none, 1, ""},
        {"", all, 0, ""},
        {"motion-run:values", all, 2, ""},
        {"motion-run:sse2", none, 1, ""},
        {"motion-text:values", all, 0, ""},                  // another family's
        {"motion-text:values,motion-run:sse2", all, 1, ""},  // one item of a list
        {"motion-run:values,motion-run:sse2", all, 1, ""},   // the last item wins
        {"motion-run", all, 0, ""},                          // no name: ignored
        {"motion-runs:values", all, 0, ""},                  // a family's name in full only
        {"motion-run:avx2", none, 1,
         "KINETRA_KERNEL: this CPU cannot run motion-run kernel 'avx2' (it lacks avx2,popcnt,bmi); using 'sse2'"},
        {"motion-run:avx2", avx2Only, 1,
         "KINETRA_KERNEL: this CPU cannot run motion-run kernel 'avx2' (it lacks popcnt,bmi); using 'sse2'"},
        {"motion-run:fast", all, 0,
         "KINETRA_KERNEL: no motion-run kernel 'fast' (there are avx2, sse2, values); using 'avx2'"},
        {"motion-run:", none, 1, ""},  // an empty name: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override ? c.override : "(no KINETRA_KERNEL)");
        std::string message = "left over";
        EXPECT_EQ(chooseKernel("motion-run", family, c.features, c.override, &message), c.expected);
        EXPECT_EQ(message, c.message);
    }
}

TEST(KernelTable, KernelsKnowWhetherThisCpuRunsThem) {
    const auto& features = kinetra_common::cpuFeatures();
    EXPECT_EQ(&features, &kinetra_common::cpuFeatures()) << "read once";
    const kinetra_common::Kernel<int> portable{"portable", 0, 1}, avx2{"avx2", kinetra_common::cpuAvx2, 2};
    EXPECT_TRUE(portable.available());
    EXPECT_EQ(avx2.available(), features.has(kinetra_common::cpuAvx2));
#if !KINETRA_X86_KERNELS
    EXPECT_EQ(features.bits, 0u) << "no x86 kernels in this build: none may be chosen";
#endif
}

}  // namespace
