// Poses from Python: Motion.skeleton and Motion's pose methods, over the
// Kinetra_Animation library. A Motion's skeleton is built from the read it
// shares with its nodes, and kept for the Motions posed last, since
// building it costs more than posing a short file.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "common/huge_pages.h"
#include "motion_object.h"
#include "rotation_arrays.h"

namespace py = pybind11;
using Kinetra_Animation::BvhPoseOptions;
using Kinetra_Animation::BvhPoseOutputs;
using Kinetra_Animation::BvhSkeleton;

namespace {

// Motion.skeleton: the joints in file order as arrays.
struct Skeleton {
    std::shared_ptr<const kinetra_python::Skeleton> read;  // what it is built from, for pickling
    // Shared with the cache in skeletonOf, so it stays valid here after the cache has dropped its
    // entry.
    std::shared_ptr<const BvhSkeleton> skeleton;
    py::list names, labels;
    py::array_t<int> parents;
    py::array_t<double> offsets;
    py::array_t<bool> endSites;
};

// The library's skeleton of a Motion's read, for the last few reads posed.
// Reached with the GIL held; never released, as the interpreter may be gone
// at exit.
std::shared_ptr<const BvhSkeleton> skeletonOf(const std::shared_ptr<const kinetra_python::Skeleton>& read) {
    using Entry = std::pair<std::weak_ptr<const kinetra_python::Skeleton>, std::shared_ptr<const BvhSkeleton>>;
    // Ordered from the most to the least recently posed. The read is held weakly, so an entry does
    // not keep a dropped Motion's data alive; the built skeleton is held strongly.
    static auto& recent = *new std::vector<Entry>();
    // Entries whose read is gone can never be asked for again. Clearing them first frees their
    // skeletons and leaves room, so that a live entry is not pushed out in their place.
    recent.erase(std::remove_if(recent.begin(), recent.end(), [](const Entry& e) { return e.first.expired(); }),
                 recent.end());
    for (std::size_t i = 0; i < recent.size(); ++i) {
        // Compared by identity, not content: a Motion and its nodes share one read and so one
        // entry, while reading the same file twice gives two.
        if (recent[i].first.lock() == read) {
            // Moves entry i to the front and shifts those before it back by one: with i = 2, A B C
            // D becomes C A B D. The order is what makes the last entry the one to drop.
            std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(i),
                        recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return recent.front().second;
        }
    }
    std::shared_ptr<const BvhSkeleton> skeleton;
    // A hierarchy the library refuses becomes a ValueError in Python. Nothing has been stored by
    // then, so a later call tries again and fails the same way.
    try {
        skeleton = std::make_shared<const BvhSkeleton>(read->file.record(), read->file.report().channelKinds);
    } catch (const Kinetra_Animation::BvhSkeletonError& error) {
        throw py::value_error(error.what());
    }
    // Makes room before the insert, so the list never exceeds 8 entries. The last one is the least
    // recently used; callers still holding its shared_ptr keep that skeleton.
    if (recent.size() == 8) recent.pop_back();
    recent.insert(recent.begin(), Entry{read, skeleton});
    return skeleton;
}

// For callers that have the Python Motion object; the cast throws if self is not a Motion.
std::shared_ptr<const BvhSkeleton> skeletonOf(const py::object& self) {
    return skeletonOf(self.cast<const kinetra_python::Motion&>().skeleton);
}

// Builds the Python-facing view by copying each joint of the library's skeleton into new lists and
// arrays. Changing those from Python therefore does not reach the cached skeleton that posing
// uses.
Skeleton skeletonView(std::shared_ptr<const kinetra_python::Skeleton> read) {
    Skeleton view;
    view.skeleton = skeletonOf(read);
    // Moved only now, since the line above still needs the pointer as its cache key.
    view.read = std::move(read);
    const auto& joints = view.skeleton->joints();
    const auto count = static_cast<py::ssize_t>(joints.size());
    view.parents = py::array_t<int>(count);
    view.offsets = py::array_t<double>({count, py::ssize_t{3}});
    view.endSites = py::array_t<bool>(count);
    // These accessors skip bounds checks. That holds because all three arrays were sized from
    // count, which also bounds the loop.
    auto parents = view.parents.mutable_unchecked<1>();
    auto offsets = view.offsets.mutable_unchecked<2>();
    auto endSites = view.endSites.mutable_unchecked<1>();
    for (py::ssize_t j = 0; j < count; ++j) {
        const auto& joint = joints[static_cast<std::size_t>(j)];
        view.names.append(kinetra_python::decodeName(joint.name));
        view.labels.append(kinetra_python::decodeName(joint.label));
        parents(j) = joint.parent;
        for (int axis = 0; axis < 3; ++axis) offsets(j, axis) = joint.offset[axis];
        endSites(j) = joint.isEndSite;
    }
    return view;
}

// The frames to pose as a C-contiguous float32 (F, stride) array, and
// whether one frame was picked by an integer (its axis is then dropped).
struct Frames {
    py::array_t<float, py::array::c_style | py::array::forcecast> values;
    // Set for an integer index and for the rest pose; poseInto then drops the frame axis from its
    // result.
    bool single = false;
};

// `frames` as an index into the motion's frames: None (all), an integer
// (Python's or numpy's, whatever has __index__; the frame's axis dropped), a
// slice, or a sequence or array of integers (or booleans, a mask). A float,
// a bool or a sequence of floats is a TypeError, as for a list index.
py::object frameIndex(const py::object& frames, bool* single) {
    // None comes back as None, which selectFrames takes as no indexing at all; a slice is left to
    // numpy to apply.
    if (frames.is_none() || py::isinstance<py::slice>(frames)) return frames;
    // numpy's array type has __index__ too, so arrays with an axis are told apart here: array([5])
    // stays a sequence and keeps the frame axis, while the 0-d array(5) counts as the integer 5.
    const bool array = py::isinstance<py::array>(frames) && py::array(frames).ndim() > 0;
    // Python's bool is a kind of int and has __index__; without this test True would pick frame 1.
    if (!array && !PyBool_Check(frames.ptr()) && PyIndex_Check(frames.ptr())) {
        const py::ssize_t index = PyNumber_AsSsize_t(frames.ptr(), PyExc_IndexError);
        // -1 is both a valid index (the last frame) and the error return, so only a pending Python
        // error tells them apart.
        if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
        *single = true;
        // Negative values are passed on as they are: numpy counts them from the end and raises
        // IndexError for one out of range.
        return py::int_(index);
    }
    const auto type = [&] { return std::string(Py_TYPE(frames.ptr())->tp_name); };
    // Scalars and text are refused before asarray, which would turn them into 0-d arrays and so
    // end in the dimension error below instead of a TypeError.
    if (PyBool_Check(frames.ptr()) || PyFloat_Check(frames.ptr()) || PyUnicode_Check(frames.ptr()) ||
        PyBytes_Check(frames.ptr())) {
        throw py::type_error("frames must be None, an int, a slice or a sequence of ints, not " + type());
    }
    const py::array picked = py::module_::import("numpy").attr("asarray")(frames);
    const char kind = picked.dtype().kind();
    if (picked.ndim() != 1) throw py::value_error("frames must pick frames: an index, a slice or a 1-D array");
    // asarray([]) has dtype float64 and would fail the integer test below. An empty integer index
    // picks zero frames instead, so frames=[] gives a result of shape (0, joints, ...).
    if (picked.size() == 0) return py::module_::import("numpy").attr("zeros")(0, "intp");
    // The kinds are signed integer, unsigned integer and boolean. A boolean array acts as a mask,
    // and numpy checks that its length matches the frame count.
    if (kind != 'i' && kind != 'u' && kind != 'b') {
        throw py::type_error("frames must be None, an int, a slice or a sequence of ints, not " + type() + " of " +
                             py::cast<std::string>(py::str(picked.dtype())));
    }
    return picked;
}

// Applies the index with numpy and brings the result back to two axes. With a motion of shape
// (100, 57), frames=-1 gives (57,), then (1, 57) with single set; slice(0, 10, 2) gives (5, 57);
// [3, 3] gives (2, 57) with the frame repeated.
Frames selectFrames(const py::object& motion, const py::object& frames, int stride) {
    Frames result;
    py::object values = motion.attr("motion");
    // A Motion without an array is treated as one of zero frames with the right width: frames=None
    // then gives an empty result, and an integer index raises IndexError. The max keeps the
    // dimension from being negative.
    if (values.is_none()) {
        values = py::array_t<float>(std::vector<py::ssize_t>{0, static_cast<py::ssize_t>(std::max(0, stride))});
    }
    const py::object index = frameIndex(frames, &result.single);
    if (!index.is_none()) values = values[index];
    py::array picked = py::module_::import("numpy").attr("asarray")(values, "float32");
    // An integer index removed the frame axis; it is put back so that the pose code handles one
    // layout only.
    if (picked.ndim() == 1) picked = picked.attr("reshape")(1, -1);
    if (picked.ndim() != 2) throw py::value_error("frames must pick frames: an index, a slice or a 1-D array");
    // The assignment converts to the C-contiguous array type. A stepped slice is a view with gaps
    // between its rows and is copied here, since poseInto hands over a bare pointer.
    result.values = picked;
    return result;
}

// One frame of zeros: every joint at its OFFSET, unrotated. Files without a
// MOTION section are posed in it.
Frames restFrame(const BvhSkeleton& skeleton) {
    // The width comes from the skeleton rather than from the motion array, so the width check in
    // pose is not needed on this path.
    Frames result;
    result.values = py::array_t<float>(std::vector<py::ssize_t>{1, static_cast<py::ssize_t>(skeleton.columnCount())});
    std::fill_n(result.values.mutable_data(), result.values.size(), 0.0f);
    result.single = true;
    return result;
}

// Turns the Python arguments into library options. 'replace' leaves positionChannels at the value
// BvhPoseOptions starts with; only 'add' sets it.
BvhPoseOptions poseOptions(const std::string& positions, int threads) {
    BvhPoseOptions options;
    if (positions == "add") options.positionChannels = Kinetra_Animation::PositionChannels::AddToOffset;
    else if (positions != "replace") throw py::value_error("positions must be 'replace' or 'add'");
    // Must come before the cast to unsigned, which would turn -1 into a huge thread count.
    if (threads < 0) throw py::value_error("threads must be 0 (all cores) or more");
    options.threads = static_cast<unsigned>(threads);
    options.matrixOrder = Kinetra_Animation::MatrixOrder::RowMajor;  // numpy's [..., row, column]
    return options;
}

// Which output of the pose a method returns, and its shape per joint.
enum class Output { WorldPositions, WorldTransforms, LocalQuaternions, LocalMatrices };

// Allocates the numpy result and has poseFrames write straight into it, with no copy in between.
// Real sets the output type only; the input is float32 either way. For 100 frames of 24 joints,
// WorldTransforms gives the shape (100, 24, 4, 4).
template <typename Real>
py::array poseInto(const BvhSkeleton& skeleton, const Frames& frames, Output output, const BvhPoseOptions& options) {
    const auto frameCount = static_cast<py::ssize_t>(frames.values.shape(0));
    std::vector<py::ssize_t> shape = {frameCount, static_cast<py::ssize_t>(skeleton.jointCount())};
    switch (output) {
    case Output::WorldPositions: shape.push_back(3); break;
    case Output::WorldTransforms: shape.insert(shape.end(), {4, 4}); break;
    case Output::LocalQuaternions: shape.push_back(4); break;
    case Output::LocalMatrices: shape.insert(shape.end(), {3, 3}); break;
    }
    py::array_t<Real> result(shape);
    BvhPoseOutputs<Real> out;
    Real* const target = result.mutable_data();
    kinetra_common::adviseHugePages(target, static_cast<std::size_t>(result.nbytes()));
    // Just one output pointer is set, and it must match the shape chosen above: the library gets
    // no size for the buffer, so the two switches have to be changed together.
    switch (output) {
    case Output::WorldPositions: out.worldPositions = target; break;
    case Output::WorldTransforms: out.worldTransforms = target; break;
    case Output::LocalQuaternions: out.localQuaternions = target; break;
    case Output::LocalMatrices: out.localRotationMatrices = target; break;
    }
    // Both pointers are taken while the GIL is held. The arrays behind them, result and
    // frames.values, outlive the released block, so no Python object is touched inside it.
    const float* const motion = frames.values.data();
    {
        py::gil_scoped_release released;
        Kinetra_Animation::poseFrames(skeleton, motion, static_cast<int>(frameCount), out, options);
    }
    // Indexing with 0 drops the first axis, (1, 24, 3) becoming (24, 3), as a view that keeps the
    // whole array alive.
    if (frames.single) return result[py::int_(0)];
    return result;
}

// The common path of the pose methods. The skeleton comes first because selectFrames needs its
// column count; all arguments are checked before poseInto allocates or computes anything.
py::array pose(const py::object& motion, const py::object& frames, Output output, const std::string& positions,
               const py::object& dtype, int threads) {
    const auto skeleton = skeletonOf(motion);
    const Frames picked = selectFrames(motion, frames, skeleton->columnCount());
    // poseFrames receives a pointer and a frame count but no row width. A row narrower than
    // columnCount would make it read past the end of the array.
    if (picked.values.shape(1) != skeleton->columnCount()) throw py::value_error("frames of the wrong width");
    const BvhPoseOptions options = poseOptions(positions, threads);
    const py::dtype type = py::dtype::from_args(dtype);
    if (type.equal(py::dtype::of<float>())) return poseInto<float>(*skeleton, picked, output, options);
    if (type.equal(py::dtype::of<double>())) return poseInto<double>(*skeleton, picked, output, options);
    throw py::value_error("dtype must be float32 or float64");
}

// Motion.local_rotations and world_rotations: the poses' quaternions or
// world matrices, in double, converted to the kind asked for.
py::array rotationsOf(const py::object& self, bool world, const std::string& kind, const py::object& frames,
                      const py::object& dtype, int threads, const py::object& order, bool continuous) {
    const Kinetra_Animation::RotationKind target = kinetra_python::rotationKind(kind);
    const py::dtype type = py::dtype::from_args(dtype);
    // Checked here as well as in pose, because the longer route below asks pose for double and
    // would not have the caller's dtype checked there.
    if (!type.equal(py::dtype::of<float>()) && !type.equal(py::dtype::of<double>()))
        throw py::value_error("dtype must be float32 or float64");
    // These two local kinds are outputs of the pose itself, so they are returned directly in the
    // caller's dtype with no conversion. Neither order nor continuous plays a part in them.
    if (!world &&
        (target == Kinetra_Animation::RotationKind::Quaternion || target == Kinetra_Animation::RotationKind::Matrix)) {
        return pose(
            self, frames,
            target == Kinetra_Animation::RotationKind::Quaternion ? Output::LocalQuaternions : Output::LocalMatrices,
            "replace", dtype, threads);
    }
    // Needed for the joints' Euler orders below. The call to pose that follows finds the same
    // skeleton at the front of the cache.
    const auto skeleton = skeletonOf(self);
    py::array posed = pose(self, frames, world ? Output::WorldTransforms : Output::LocalQuaternions, "replace",
                           py::dtype::of<double>(), threads);
    // World transforms have four axes with frames and three without; local quaternions have three
    // and two. The missing axis tells that an integer frame was picked.
    const bool single = posed.ndim() == (world ? 3 : 2);
    // Prepends a frame axis of length 1, (24, 4) becoming (1, 24, 4), so that one frame and many
    // go through the same conversion. It is taken off again after it.
    if (single) posed = posed.attr("reshape")(py::make_tuple(1) + py::tuple(posed.attr("shape")));
    Kinetra_Animation::RotationForm from(Kinetra_Animation::RotationKind::Quaternion);
    if (world) {
        // The rotation part of each transform.
        posed = posed[py::make_tuple(py::ellipsis(), py::slice(0, 3, 1), py::slice(0, 3, 1))];
        // Row-major matches the order poseOptions sets. The XYZ only fills the parameter, as a
        // matrix has no Euler order.
        from =
            Kinetra_Animation::RotationForm(Kinetra_Animation::RotationKind::Matrix, Kinetra_Animation::EulerOrder::XYZ,
                                            Kinetra_Animation::MatrixOrder::RowMajor);
    }
    // One entry per joint in file order: the joint's own order when none is given, otherwise the
    // same given order for every joint. This list is handed to convertFrames beside the form `to`.
    std::vector<Kinetra_Animation::EulerOrder> orders;
    for (const auto& joint : skeleton->joints())
        orders.push_back(order.is_none() ? Kinetra_Animation::jointEulerOrder(joint)
                                         : kinetra_python::eulerOrder(order));
    const Kinetra_Animation::RotationForm to(target, Kinetra_Animation::EulerOrder::XYZ,
                                             Kinetra_Animation::MatrixOrder::RowMajor);
    py::array result = kinetra_python::convertFrames(posed, from, to, orders, continuous);
    if (single) result = result[py::int_(0)];
    // With copy=False an array already of the asked dtype is returned as it is; only a float32
    // request costs a conversion here.
    return result.attr("astype")(type, py::arg("copy") = false);
}

// Adds `function` to the Motion class as method `name`.
template <typename Function, typename... Extra>
void addMethod(py::object& motionClass, const char* name, Function&& function, const Extra&... extra) {
    // is_method makes the function bind self when looked up on an instance, as a plain built-in
    // function would not. It has to stand before extra: pybind11 handles these in order, and puts
    // self ahead of the first py::arg only if it already knows this is a method.
    motionClass.attr(name) =
        py::cpp_function(std::forward<Function>(function), py::name(name), py::is_method(motionClass), extra...);
}

}  // namespace

void bindPoses(py::module_& m) {
    // The class bound is this file's Skeleton, not the one of kinetra_python. It has no
    // constructor for Python: instances come from Motion.skeleton or from unpickling. A pickle
    // holds the state of the read, not the arrays, and loading makes a new read, which gets its
    // own cache entry.
    py::class_<Skeleton>(m, "Skeleton", "The joints of a Motion in file order (each parent before its children).")
        .def_readonly("names", &Skeleton::names, "Joint names; 'End_Site' for end sites.")
        .def_readonly("labels", &Skeleton::labels, "Names for tables: the name, or '<parent name>_End' for end sites.")
        .def_readonly("parents", &Skeleton::parents, "int32 array: each joint's parent index; -1 for roots.")
        .def_readonly("offsets", &Skeleton::offsets, "float64 array (joints, 3): the OFFSET numbers.")
        .def_readonly("end_sites", &Skeleton::endSites, "bool array: True for end sites.")
        .def("__len__", [](const Skeleton& s) { return s.skeleton->jointCount(); })
        .def(py::pickle([](const Skeleton& s) { return kinetra_python::skeletonState(*s.read); },
                        [](const py::tuple& state) { return skeletonView(kinetra_python::skeletonFromState(state)); }))
        .def("__repr__", [](const Skeleton& s) {
            return "Skeleton(joints=" + std::to_string(s.skeleton->jointCount()) +
                   ", roots=" + std::to_string(s.skeleton->roots().size()) + ")";
        });

    // The Motion class must already be registered in the module when this runs; otherwise the
    // lookup raises.
    py::object motionClass = m.attr("Motion");
    // Only a generic handle on the class is at hand, so the property is made with Python's own
    // built-in, without setter or deleter. Each access builds a new view with new arrays, so a
    // loop does better to keep the result in a variable.
    motionClass.attr("skeleton") =
        py::module_::import("builtins")
            .attr("property")(py::cpp_function([](const py::object& self) {
                                  return skeletonView(self.cast<const kinetra_python::Motion&>().skeleton);
                              }),
                              py::none(), py::none(),
                              "The joints in file order: names, labels, parents, offsets, end_sites.");

    // The world outputs take the same arguments.
    const auto world = [](Output output) {
        // output is captured by value, as the inner function lives on in the class long after
        // bindPoses has returned. The parameters after self must keep the order of the py::arg
        // lists below, since pybind11 matches names by position.
        return [output](const py::object& self, const py::object& frames, const std::string& positions,
                        const py::object& dtype,
                        int threads) { return pose(self, frames, output, positions, dtype, threads); };
    };
    addMethod(motionClass, "world_positions", world(Output::WorldPositions), py::arg("frames") = py::none(),
              py::arg("positions") = "replace", py::arg("dtype") = py::dtype::of<float>(), py::arg("threads") = 1,
              "World positions of the joints, shape (frames, joints, 3); (joints, 3) for an integer frame.\n"
              "frames: None (all), an index, a slice or an array of indices. positions: 'replace' (position\n"
              "channels replace the OFFSET components) or 'add' (added to them). threads=0 uses all cores.\n"
              "Posed in double with the GIL released.");
    addMethod(motionClass, "world_transforms", world(Output::WorldTransforms), py::arg("frames") = py::none(),
              py::arg("positions") = "replace", py::arg("dtype") = py::dtype::of<double>(), py::arg("threads") = 1,
              "World transforms, shape (frames, joints, 4, 4), indexed [..., row, column]: for column vectors,\n"
              "world = parentWorld @ T(t) @ R.");
    addMethod(
        motionClass, "rest_positions",
        [](const py::object& self, const py::object& dtype) {
            const auto skeleton = skeletonOf(self);
            const Frames rest = restFrame(*skeleton);
            // With every channel zero, 'replace' would move joints that have position channels to
            // 0. Adding keeps the offset: (0, 10, 0) plus zeros stays (0, 10, 0), where replacing
            // all three would give (0, 0, 0).
            const BvhPoseOptions options = poseOptions("add", 1);
            const py::dtype type = py::dtype::from_args(dtype);
            // restFrame sets single, so the result comes back as (joints, 3) without a frame axis.
            if (type.equal(py::dtype::of<float>()))
                return poseInto<float>(*skeleton, rest, Output::WorldPositions, options);
            if (type.equal(py::dtype::of<double>()))
                return poseInto<double>(*skeleton, rest, Output::WorldPositions, options);
            throw py::value_error("dtype must be float32 or float64");
        },
        py::arg("dtype") = py::dtype::of<float>(),
        "World positions of the joints in the rest pose, shape (joints, 3): each joint at its OFFSET,\n"
        "unrotated. Files without a MOTION section have this pose only.");
    // Local and world rotations in every form.
    const auto rotations = [](bool world) {
        // The flag alone separates the two methods, so both share one signature. Its parameters
        // after self must stay in the order of the py::arg lists of both registrations.
        return [world](const py::object& self, const std::string& kind, const py::object& frames,
                       const py::object& dtype, int threads, const py::object& order, bool continuous) {
            return rotationsOf(self, world, kind, frames, dtype, threads, order, continuous);
        };
    };
    addMethod(motionClass, "local_rotations", rotations(false), py::arg("kind") = "quaternion",
              py::arg("frames") = py::none(), py::arg("dtype") = py::dtype::of<double>(), py::arg("threads") = 1,
              py::arg("order") = py::none(), py::arg("continuous") = true,
              "Each joint's rotation R = R(c1) R(c2) R(c3) of its rotation channels in CHANNELS order, shape\n"
              "(frames, joints, ...): kind 'quaternion' (w, x, y, z; the sign following the channels),\n"
              "'matrix' (3, 3), '6d' (the matrix's first two columns), 'rotvec' (axis times angle in\n"
              "radians) or 'euler' (degrees, in `order` or by default each joint's own: its rotation\n"
              "channels' axes, the missing ones after in x, y, z order; continuous=True makes each joint's\n"
              "angles continuous along the frames picked).");
    // Unlike the local method, each kind asked for here goes through the conversion from world
    // matrices, 'matrix' and 'quaternion' included.
    addMethod(motionClass, "world_rotations", rotations(true), py::arg("kind") = "quaternion",
              py::arg("frames") = py::none(), py::arg("dtype") = py::dtype::of<double>(), py::arg("threads") = 1,
              py::arg("order") = py::none(), py::arg("continuous") = true,
              "Each joint's world rotation (the parents' rotations times its own), in the kinds of\n"
              "local_rotations; world quaternions have w >= 0.");
}
