// Symbol export macro of the interchange library, Kinetra_Interchange.
#ifndef KINETRA_INTERCHANGE_EXPORT_H
#define KINETRA_INTERCHANGE_EXPORT_H

#if defined(KINETRA_STATIC)
#define KINETRA_INTERCHANGE_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(KINETRA_INTERCHANGE_BUILDING)
// While the library itself is built its symbols are exported; code that includes the header
// imports them instead.
#define KINETRA_INTERCHANGE_API __declspec(dllexport)
#else
#define KINETRA_INTERCHANGE_API __declspec(dllimport)
#endif
#else
// Keeps the symbols visible under -fvisibility=hidden.
#define KINETRA_INTERCHANGE_API __attribute__((visibility("default")))
#endif

#endif  // KINETRA_INTERCHANGE_EXPORT_H
