// Symbol export macro of the posing library, Kinetra_Animation.
#ifndef KINETRA_ANIMATION_EXPORT_H
#define KINETRA_ANIMATION_EXPORT_H

#if defined(KINETRA_STATIC)
#define KINETRA_ANIMATION_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(KINETRA_ANIMATION_BUILDING)
// The library's own build, with KINETRA_ANIMATION_BUILDING defined, exports the marked symbols;
// code that includes the headers without it imports them from the DLL.
#define KINETRA_ANIMATION_API __declspec(dllexport)
#else
#define KINETRA_ANIMATION_API __declspec(dllimport)
#endif
#else
#define KINETRA_ANIMATION_API __attribute__((visibility("default")))
#endif

#endif  // KINETRA_ANIMATION_EXPORT_H
