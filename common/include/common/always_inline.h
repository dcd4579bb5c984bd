// KINETRA_ALWAYS_INLINE: for the few helpers of the kernels' inner loops
// that the compiler would otherwise call rather than inline. Internal.
#ifndef KINETRA_COMMON_ALWAYS_INLINE_H
#define KINETRA_COMMON_ALWAYS_INLINE_H

#if defined(__GNUC__)
#define KINETRA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KINETRA_ALWAYS_INLINE inline
#endif

#endif  // KINETRA_COMMON_ALWAYS_INLINE_H
