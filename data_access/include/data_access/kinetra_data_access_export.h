// Symbol export macro of the reader library, Kinetra_DataAccess.
#ifndef KINETRA_DATA_ACCESS_EXPORT_H
#define KINETRA_DATA_ACCESS_EXPORT_H

#if defined(KINETRA_STATIC)
#define KINETRA_DATA_ACCESS_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(KINETRA_DATA_ACCESS_BUILDING)
// When the library itself is built as a DLL, the marked symbols go into its export table.
#define KINETRA_DATA_ACCESS_API __declspec(dllexport)
#else
// Code that uses the DLL links to them as imports.
#define KINETRA_DATA_ACCESS_API __declspec(dllimport)
#endif
#else
// Keeps the marked symbols exported even under -fvisibility=hidden.
#define KINETRA_DATA_ACCESS_API __attribute__((visibility("default")))
#endif

#endif  // KINETRA_DATA_ACCESS_EXPORT_H
