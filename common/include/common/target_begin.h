// Opens a target region: the functions up to common/target_end.h are
// compiled for the instruction sets KINETRA_TARGET names (say
// `#define KINETRA_TARGET "avx2,popcnt,bmi"` before including this), and only
// they; the file's kernel table lists them with those needs, so that they
// run only on a CPU that has them. Without the x86 kernels nothing changes.
// Not guarded: each region includes it once. Internal.
#include "common/cpu_features.h"

#if KINETRA_X86_KERNELS
#ifndef KINETRA_TARGET
#error "define KINETRA_TARGET (the instruction sets) before including common/target_begin.h"
#endif
#define KINETRA_TARGET_PRAGMA_(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define KINETRA_TARGET_PUSH(sets) \
    KINETRA_TARGET_PRAGMA_(clang attribute push(__attribute__((target(sets))), apply_to = function))
#else
#define KINETRA_TARGET_PUSH(sets) KINETRA_TARGET_PRAGMA_(GCC push_options) KINETRA_TARGET_PRAGMA_(GCC target(sets))
#endif
KINETRA_TARGET_PUSH(KINETRA_TARGET)
#endif
