// Any bytes read as a glTF or GLB file: the import either gives a motion
// or throws GltfError; a crash, a sanitizer report or any other exception
// (which ends the run through std::terminate) is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "interchange/gltf_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Kinetra_Interchange::GltfImportOptions options;
    // Few frames, so that a long animation in a short input stays quick.
    options.maxFrames = 2000;
    options.sanitizeNames = size % 2 == 0;
    try {
        const Kinetra_Interchange::GltfImport imported =
            Kinetra_Interchange::readGltfBytes(kinetra_fuzz::bytesOf(data, size), options);
        (void)imported;
    } catch (const Kinetra_Interchange::GltfError&) {}
    return 0;
}
