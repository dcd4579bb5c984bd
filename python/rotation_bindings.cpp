// kinetra.convert_rotations: numpy arrays of rotations from one form into
// another, over Kinetra_Animation's conversions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "rotation_arrays.h"
#include "shared_work.h"

using Kinetra_Animation::EulerOrder;
using Kinetra_Animation::MatrixOrder;
using Kinetra_Animation::RotationForm;
using Kinetra_Animation::RotationKind;

namespace kinetra_python {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

RotationKind rotationKind(const std::string& name) {
    if (name == "quaternion") return RotationKind::Quaternion;
    if (name == "matrix") return RotationKind::Matrix;
    if (name == "6d") return RotationKind::SixD;
    if (name == "rotvec") return RotationKind::RotationVector;
    if (name == "euler") return RotationKind::Euler;
    throw py::value_error("kind must be 'quaternion', 'matrix', '6d', 'rotvec' or 'euler', not '" + name + "'");
}

EulerOrder eulerOrder(const py::object& name) {
    if (!py::isinstance<py::str>(name)) throw py::value_error("order must be one of XYZ, XZY, YXZ, YZX, ZXY, ZYX");
    try {
        return Kinetra_Animation::eulerOrderFromName(name.cast<std::string>());
    } catch (const Kinetra_Animation::BvhRotationError& error) {
        throw py::value_error(error.what());
    }
}

std::vector<py::ssize_t> rotationShape(RotationKind kind) {
    if (kind == RotationKind::Matrix) return {3, 3};
    return {static_cast<py::ssize_t>(Kinetra_Animation::rotationSize(kind))};
}

// How many threads share `units` units of work, each thread taking at
// least `least` of them.
std::size_t threadsFor(unsigned threads, std::size_t units, std::size_t least) {
    return std::max<std::size_t>(1, std::min<std::size_t>(kinetra_common::resolveThreads(threads), units / least));
}

// work(thread, begin, end) over units 0 .. units - 1 in pieces of `piece`
// units (the last one shorter), taken in turn by up to `threads` threads;
// on one thread, one call for all. The pieces are taken in four rounds,
// round r the pieces r, r + 4, r + 8, ...: threads that start together
// write outputs four pieces apart, and so rarely fault in the same huge
// page at once (where both would clear a page and one would be thrown
// away); the pieces a round leaves between lie next to output written in
// the rounds before.
void shareUnits(std::size_t threads, std::size_t units, std::size_t piece,
                const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
    if (threads <= 1) {
        if (units > 0) work(0, 0, units);
        return;
    }
    constexpr std::size_t rounds = 4;
    const std::size_t pieces = (units + piece - 1) / piece;
    sharePieces(threads, pieces, [&](std::size_t thread, std::size_t taken) {
        std::size_t round = 0;
        for (; round + 1 < rounds; ++round) {
            const std::size_t inRound = (pieces - std::min(pieces, round) + rounds - 1) / rounds;
            if (taken < inRound) break;
            taken -= inRound;
        }
        const std::size_t p = round + taken * rounds;
        work(thread, p * piece, std::min(units, (p + 1) * piece));
    });
}

py::array convertFrames(const DoubleArray& values, RotationForm from, RotationForm to,
                        const std::vector<EulerOrder>& orders, bool continuous, unsigned threads) {
    const py::ssize_t frames = values.shape(0), count = values.shape(1);
    const std::size_t inSize = static_cast<std::size_t>(Kinetra_Animation::rotationSize(from.kind));
    const std::size_t outSize = static_cast<std::size_t>(Kinetra_Animation::rotationSize(to.kind));
    std::vector<py::ssize_t> shape = {frames, count};
    for (py::ssize_t extent : rotationShape(to.kind)) shape.push_back(extent);
    py::array_t<double> result(shape);
    const double* in = values.data();
    double* out = result.mutable_data();
    const std::size_t f = static_cast<std::size_t>(frames), n = static_cast<std::size_t>(count);
    // On `threads` threads; where a rotation is refused, again on one, so
    // that the error names the first refused rotation as on one thread.
    constexpr std::size_t block = 1024, piece = 16 * block;
    const auto convert = [&](unsigned wanted) {
        const bool sameOrder =
            std::all_of(orders.begin(), orders.end(), [&](EulerOrder order) { return order == orders[0]; });
        if (!(to.kind == RotationKind::Euler && continuous) && sameOrder) {
            if (!orders.empty()) to.order = orders[0];
            // Straight from the input into the output, in pieces of whole
            // blocks of `block` rotations: the conversions take the
            // rotations through Euler angles a block at a time, and so each
            // rotation the same way whatever the thread that takes it.
            const std::size_t total = f * n;
            shareUnits(threadsFor(wanted, total, piece), total, piece,
                       [&](std::size_t, std::size_t begin, std::size_t end) {
                           Kinetra_Animation::convertRotations(in + begin * inSize, from, out + begin * outSize, to,
                                                               static_cast<long long>(end - begin));
                       });
        } else {
            // One element at a time along the frames, the elements taken in
            // turn by the threads, each with its own room for one element.
            const std::size_t threadCount = f * n >= piece ? threadsFor(wanted, n, 1) : 1;
            std::vector<std::vector<double>> sources(threadCount), targets(threadCount);
            shareUnits(threadCount, n, 1, [&](std::size_t thread, std::size_t first, std::size_t last) {
                std::vector<double>& source = sources[thread];
                std::vector<double>& target = targets[thread];
                source.resize(f * inSize);
                target.resize(f * outSize);
                RotationForm into = to;
                for (std::size_t e = first; e < last; ++e) {
                    for (std::size_t k = 0; k < f; ++k)
                        std::copy_n(in + (k * n + e) * inSize, inSize,
                                    source.begin() + static_cast<std::ptrdiff_t>(k * inSize));
                    into.order = orders[e];
                    if (into.kind == RotationKind::Euler && continuous) {
                        Kinetra_Animation::continuousEuler(source.data(), from, target.data(), into.order,
                                                           static_cast<long long>(f));
                    } else {
                        Kinetra_Animation::convertRotations(source.data(), from, target.data(), into,
                                                            static_cast<long long>(f));
                    }
                    for (std::size_t k = 0; k < f; ++k)
                        std::copy_n(target.begin() + static_cast<std::ptrdiff_t>(k * outSize), outSize,
                                    out + (k * n + e) * outSize);
                }
            });
        }
    };
    {
        py::gil_scoped_release released;
        try {
            convert(threads);
        } catch (const Kinetra_Animation::BvhRotationError&) {
            if (kinetra_common::resolveThreads(threads) == 1) throw;
            convert(1);
        }
    }
    return result;
}

}  // namespace kinetra_python

namespace {

// kinetra.convert_rotations: any leading shape, the first axis the frames
// for continuous Euler angles.
py::array convertRotations(const py::object& input, const std::string& source, const std::string& target,
                           const py::object& order, bool continuous, const py::object& dtype, int threads) {
    if (threads < 0) throw py::value_error("threads must be >= 0 (0: all cores), not " + std::to_string(threads));
    const RotationKind from = kinetra_python::rotationKind(source);
    const RotationKind to = kinetra_python::rotationKind(target);
    const py::array values = py::module_::import("numpy").attr("asarray")(input, "float64");
    // order: one order for both sides, or (source order, target order).
    EulerOrder fromOrder = EulerOrder::XYZ, toOrder = EulerOrder::XYZ;
    if (from == RotationKind::Euler || to == RotationKind::Euler) {
        if (order.is_none())
            throw py::value_error("order must be given for Euler angles: one of XYZ, XZY, YXZ, YZX, ZXY, ZYX");
        if (py::isinstance<py::tuple>(order) || py::isinstance<py::list>(order)) {
            const py::sequence pair = order;
            if (py::len(pair) != 2) throw py::value_error("order must be an order or a (source, target) pair");
            fromOrder = kinetra_python::eulerOrder(pair[0]);
            toOrder = kinetra_python::eulerOrder(pair[1]);
        } else {
            fromOrder = toOrder = kinetra_python::eulerOrder(order);
        }
    }
    const std::vector<py::ssize_t> one = kinetra_python::rotationShape(from);
    const py::ssize_t dims = values.ndim();
    const py::ssize_t tail = static_cast<py::ssize_t>(one.size());
    bool fits = dims >= tail;
    for (py::ssize_t d = 0; fits && d < tail; ++d)
        fits = values.shape(dims - tail + d) == one[static_cast<std::size_t>(d)];
    if (!fits) {
        std::string expected = "(...";
        for (py::ssize_t extent : one) expected += ", " + std::to_string(extent);
        std::string got = "(";
        for (py::ssize_t d = 0; d < dims; ++d) got += (d ? ", " : "") + std::to_string(values.shape(d));
        throw py::value_error("values of kind '" + source + "' must have shape " + expected + "), not " + got + ")");
    }
    std::vector<py::ssize_t> leading(values.shape(), values.shape() + dims - tail);
    py::ssize_t frames = 1, rest = 1;
    if (!leading.empty()) {
        frames = leading[0];
        for (std::size_t d = 1; d < leading.size(); ++d) rest *= leading[d];
    }
    std::vector<py::ssize_t> flat = {frames, rest};
    for (py::ssize_t extent : one) flat.push_back(extent);
    const kinetra_python::DoubleArray doubles =
        py::module_::import("numpy").attr("ascontiguousarray")(values, "float64").attr("reshape")(flat);
    const MatrixOrder rows = MatrixOrder::RowMajor;
    py::array result;
    try {
        result =
            kinetra_python::convertFrames(doubles, RotationForm(from, fromOrder, rows), RotationForm(to, toOrder, rows),
                                          std::vector<EulerOrder>(static_cast<std::size_t>(rest), toOrder), continuous,
                                          static_cast<unsigned>(threads));
    } catch (const Kinetra_Animation::BvhRotationError& error) {
        throw py::value_error(error.what());
    }
    std::vector<py::ssize_t> shape = leading;
    for (py::ssize_t extent : kinetra_python::rotationShape(to)) shape.push_back(extent);
    return result.attr("reshape")(shape).attr("astype")(dtype, py::arg("copy") = false);
}

}  // namespace

void bindRotations(py::module_& m);

void bindRotations(py::module_& m) {
    m.def("convert_rotations", &convertRotations, py::arg("values"), py::arg("source"), py::arg("target"),
          py::arg("order") = py::none(), py::kw_only(), py::arg("continuous") = false,
          py::arg("dtype") = py::dtype::of<double>(), py::arg("threads") = 0,
          "Rotations from one form into another: 'quaternion' (..., 4) w, x, y, z; 'matrix' (..., 3, 3)\n"
          "[row, column]; '6d' (..., 6), the matrix's first two columns one after the other; 'rotvec'\n"
          "(..., 3), the axis times the angle in radians; 'euler' (..., 3), intrinsic angles in degrees in\n"
          "`order` (one of XYZ, XZY, YXZ, YZX, ZXY, ZYX; a (source, target) pair for Euler to Euler):\n"
          "'ZXY' is Rz(a) Rx(b) Ry(c) as a joint of channels Zrotation Xrotation Yrotation. Quaternions\n"
          "are normalised; NaN or infinite numbers, quaternions of length 0 and 6D rotations of parallel\n"
          "columns raise ValueError naming the rotation. continuous=True gives Euler angles continuous\n"
          "along the first axis. Computed in double with the GIL released; large arrays are shared among\n"
          "`threads` threads (0, the default: one per core), the numbers the same whatever their number.");
}
