// Closes the target region common/target_begin.h opened. Internal.
#if KINETRA_X86_KERNELS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef KINETRA_TARGET_PUSH
#undef KINETRA_TARGET_PRAGMA_
#undef KINETRA_TARGET
#endif
