// The compiled part of the Python package "kinetra": each topic's bindings
// live in a file of their own and register themselves here.
#include <pybind11/pybind11.h>

#include "kinetra/version.h"

void bindMotion(pybind11::module_& m);
void bindRead(pybind11::module_& m);
void bindPoses(pybind11::module_& m);  // after the classes it extends
void bindWrite(pybind11::module_& m);  // after Motion, which it extends
void bindSkeletonEdits(pybind11::module_& m);
void bindRotations(pybind11::module_& m);
void bindEdits(pybind11::module_& m);  // after Motion, which it extends
#if KINETRA_PYTHON_PLAYER
void bindPlayer(pybind11::module_& m);
#endif
#if KINETRA_PYTHON_GLTF
void bindGltf(pybind11::module_& m);
void bindGltfImport(pybind11::module_& m);
#endif

PYBIND11_MODULE(_kinetra, m) {
    m.doc() = "The compiled part of kinetra; import kinetra instead.";
    m.attr("__version__") = KINETRA_VERSION_STRING;
    bindMotion(m);
    bindRead(m);
    bindPoses(m);
    bindWrite(m);
    bindSkeletonEdits(m);
    bindRotations(m);
    bindEdits(m);
#if KINETRA_PYTHON_PLAYER
    bindPlayer(m);
#endif
#if KINETRA_PYTHON_GLTF
    bindGltf(m);
    bindGltfImport(m);
#endif
}
