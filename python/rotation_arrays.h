// Rotations as numpy arrays: the kind names of the Python interface and
// the conversions between numpy arrays of rotations, shared by the poses'
// methods and kinetra.convert_rotations.
#ifndef KINETRA_PYTHON_ROTATION_ARRAYS_H
#define KINETRA_PYTHON_ROTATION_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "animation/bvh_rotations.h"
#include "animation/bvh_skeleton.h"

namespace py = pybind11;

namespace kinetra_python {

// "quaternion", "matrix", "6d", "rotvec", "euler"; ValueError otherwise.
Kinetra_Animation::RotationKind rotationKind(const std::string& name);
// One of the six orders; ValueError otherwise.
Kinetra_Animation::EulerOrder eulerOrder(const py::object& name);

// Converts rotations of shape (frames, n, <from's shape>) into `to`, the
// Euler angles of element i in orders[i] and, with `continuous`, continuous
// along the frames. Numbers in double; the result float64 (F, n, <shape>).
// The GIL is released while converting; large arrays are shared among
// `threads` threads (0: one per core), the numbers the same whatever their
// number.
pybind11::array convertFrames(
    const pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>& values,
    Kinetra_Animation::RotationForm from, Kinetra_Animation::RotationForm to,
    const std::vector<Kinetra_Animation::EulerOrder>& orders, bool continuous, unsigned threads = 1);

// The shape of one rotation of `kind` as numpy has it: (4,), (3, 3), ...
std::vector<pybind11::ssize_t> rotationShape(Kinetra_Animation::RotationKind kind);

}  // namespace kinetra_python

#endif  // KINETRA_PYTHON_ROTATION_ARRAYS_H
