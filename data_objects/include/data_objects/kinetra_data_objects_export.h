// Symbol export macros for the record types shared by both libraries.
//
// The records are split across two shared libraries:
//   - KINETRA_DATA_OBJECTS_API marks what Kinetra_DataObjects defines and
//     exports (the constructor and destructor of BvhLexingData);
//   - KINETRA_RECORD_API marks the records' inline members, which
//     Kinetra_DataAccess compiles and exports; Kinetra_DataObjects keeps its
//     own copies of them private.
// Define KINETRA_STATIC when linking static builds of both libraries.
#ifndef KINETRA_DATA_OBJECTS_EXPORT_H
#define KINETRA_DATA_OBJECTS_EXPORT_H

#if defined(KINETRA_STATIC)
#define KINETRA_DATA_OBJECTS_API
#define KINETRA_RECORD_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(KINETRA_DATA_OBJECTS_BUILDING)
#define KINETRA_DATA_OBJECTS_API __declspec(dllexport)
#else
#define KINETRA_DATA_OBJECTS_API __declspec(dllimport)
#endif
#if defined(KINETRA_DATA_ACCESS_BUILDING)
#define KINETRA_RECORD_API __declspec(dllexport)
#elif defined(KINETRA_DATA_OBJECTS_BUILDING)
#define KINETRA_RECORD_API
#else
#define KINETRA_RECORD_API __declspec(dllimport)
#endif
#else
#define KINETRA_DATA_OBJECTS_API __attribute__((visibility("default")))
#if defined(KINETRA_DATA_ACCESS_BUILDING)
// "used" makes every translation unit of the reader library emit the inline
// members out of line, so that the library really exports them.
#define KINETRA_RECORD_API __attribute__((visibility("default"), used))
#elif defined(KINETRA_DATA_OBJECTS_BUILDING)
#define KINETRA_RECORD_API __attribute__((visibility("hidden")))
#else
#define KINETRA_RECORD_API __attribute__((visibility("default")))
#endif
#endif

#endif  // KINETRA_DATA_OBJECTS_EXPORT_H
