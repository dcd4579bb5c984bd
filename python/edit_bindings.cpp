// Motion edits from Python: motions built from rotations, rotation orders
// changed, resampling, frame slices, cuts by seconds and joins, each giving
// a new Motion over Kinetra_Animation's edits.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "motion_object.h"
#include "rotation_arrays.h"

namespace py = pybind11;
using Kinetra_Animation::BvhRotationMotion;
using Kinetra_Animation::RotationForm;
using Kinetra_DataAccess::BvhFile;
using kinetra_python::Motion;
using kinetra_python::Skeleton;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The file a Motion holds: its skeleton's nodes and kinds, its motion
// array as it is now (copied), its frame time.
BvhFile fileOf(const Motion& motion) {
    const BvhFile& read = motion.skeleton->file;
    // The checks and the copy below touch Python objects, so callers must hold the GIL here.
    if (motion.motion.is_none()) throw py::value_error("the Motion has no MOTION section");
    // Converting to FloatArray gives contiguous float32 rows in C order, whatever the layout or
    // dtype of the array held, which the single memcpy below relies on.
    const FloatArray values(motion.motion);
    // The columns must match the skeleton's channels. The number of frames may differ from the
    // file's own count, because the record takes it from the array.
    if (values.ndim() != 2 || values.shape(1) != read.stride())
        throw py::value_error("the motion array must have shape (frames, " + std::to_string(read.stride()) + ")");
    const std::size_t size = static_cast<std::size_t>(values.size());
    // The unique_ptr frees the copy if a step before release() throws; release() then hands the
    // buffer to the record.
    std::unique_ptr<float[]> copy(new float[size]);
    if (size) std::memcpy(copy.get(), values.data(), size * sizeof(float));
    Kinetra_DataObjects::BvhData record;
    record.setNodes(read.nodes());
    record.setMotionDataStride(read.stride());
    record.setFrameCount(static_cast<int>(values.shape(0)));
    record.setFrameTime(read.frameTime());
    record.setMotionData(copy.release());
    Kinetra_DataAccess::BvhReadReport report;
    // Only the channel kinds go along; the warnings of the original read stay with the original
    // Motion.
    report.channelKinds = read.report().channelKinds;
    return BvhFile(std::move(record), std::move(report));
}

// Wraps an edit's result in a fresh Skeleton, which rebuilds the parent links. It creates Python
// objects, so the GIL must be held.
py::object motionOf(BvhFile file, const py::object& path) {
    return py::cast(kinetra_python::makeMotion(std::make_shared<Skeleton>(std::move(file)), path));
}

// Runs an edit of a Motion's file with the GIL released.
template <typename Edit>
py::object edited(const Motion& motion, Edit&& edit) {
    // The copy is made before the GIL is released, so Python threads that change the array during
    // the edit cannot affect it.
    BvhFile file = fileOf(motion);
    BvhFile result;
    {
        // The inner block ends the release before motionOf runs, since that needs the GIL again.
        // For the same reason the edit passed in must not touch Python objects.
        py::gil_scoped_release released;
        result = edit(file);
    }
    return motionOf(std::move(result), motion.path);
}

py::object withRotationOrder(const Motion& motion, const py::object& order, const py::object& joints) {
    const Kinetra_Animation::EulerOrder target = kinetra_python::eulerOrder(order);
    std::vector<std::string> names;
    if (!joints.is_none()) {
        // A str is itself iterable, so without this test "Hips" would be taken as the four names
        // H, i, p and s.
        if (py::isinstance<py::str>(joints)) names.push_back(joints.cast<std::string>());
        else
            for (const auto& name : joints) names.push_back(name.cast<std::string>());
        // An empty list of joints means that nothing changes, whereas empty names further down
        // stand for joints=None, which means every joint. The empty list therefore gets a plain
        // copy, made by cutting the full range of frames.
        if (names.empty())
            return edited(motion,
                          [](const BvhFile& file) { return Kinetra_Animation::cutFrames(file, 0, file.frameCount()); });
    }
    return edited(motion,
                  [&](const BvhFile& file) { return Kinetra_Animation::withRotationOrder(file, target, names); });
}

py::object resample(const Motion& motion, const py::object& fps, const py::object& frameTime, int threads) {
    // The two flags are equal both when neither argument is given and when both are, so this one
    // test rejects either case.
    if (fps.is_none() == frameTime.is_none()) throw py::value_error("give one of fps and frame_time");
    // A negative count would wrap in the cast to unsigned below, -1 becoming 4294967295 where
    // unsigned has 32 bits.
    if (threads < 0) throw py::value_error("threads must be >= 0 (0: all cores), not " + std::to_string(threads));
    double seconds;
    if (!fps.is_none()) {
        const double rate = fps.cast<double>();
        // Written as a negated condition so that NaN is refused along with infinity, zero and
        // negative rates.
        if (!(std::isfinite(rate) && rate > 0))
            throw py::value_error("fps must be more than 0, not " + std::to_string(rate));
        // The edit works in seconds per frame: fps = 50 becomes 0.02.
        seconds = 1.0 / rate;
    } else {
        seconds = frameTime.cast<double>();
    }
    return edited(motion, [&](const BvhFile& file) {
        return Kinetra_Animation::resample(file, seconds, static_cast<unsigned>(threads));
    });
}

py::object cutFrames(const Motion& motion, int begin, int end, int step) {
    return edited(motion, [&](const BvhFile& file) { return Kinetra_Animation::cutFrames(file, begin, end, step); });
}

py::object cutSeconds(const Motion& motion, const py::object& start, const py::object& end) {
    // An absent start means time 0 and an absent end means infinity, so cut() with neither sets no
    // upper limit.
    const double from = start.is_none() ? 0.0 : start.cast<double>();
    const double to = end.is_none() ? INFINITY : end.cast<double>();
    return edited(motion, [&](const BvhFile& file) { return Kinetra_Animation::cutSeconds(file, from, to); });
}

py::object concatenate(const py::sequence& motions, bool continueRoot) {
    std::vector<BvhFile> files;
    // Each Motion is copied into a file of its own while the GIL is held; an item that is not a
    // Motion makes the cast throw.
    for (const auto& item : motions) files.push_back(fileOf(item.cast<const Motion&>()));
    // An empty sequence has to stop here, because the path of the result is read from motions[0]
    // at the end.
    if (files.empty()) throw py::value_error("concatenate needs at least one Motion");
    std::vector<const BvhFile*> clips;
    // The pointers are taken only once files is complete, since a push_back that reallocates would
    // leave earlier ones dangling.
    for (const BvhFile& file : files) clips.push_back(&file);
    BvhFile result;
    {
        py::gil_scoped_release released;
        result = Kinetra_Animation::concatenate(clips, continueRoot);
    }
    // The joined Motion carries the path of the first one.
    return motionOf(std::move(result), motions[0].attr("path"));
}

// (frames, count, 3) float64 positions, or None.
std::optional<DoubleArray> positionsArray(const py::object& values, py::ssize_t frames, std::size_t count,
                                          const char* what) {
    if (values.is_none()) return std::nullopt;
    DoubleArray array(values);
    // With a single joint the joint axis may be left out: (240, 3) is reshaped to (240, 1, 3).
    // With more joints a 2-D array fails the shape check below.
    if (array.ndim() == 2 && count == 1) array = array.attr("reshape")(array.shape(0), 1, 3);
    if (array.ndim() != 3 || array.shape(0) != frames || array.shape(1) != static_cast<py::ssize_t>(count) ||
        array.shape(2) != 3) {
        throw py::value_error(std::string(what) + " must have shape (" + std::to_string(frames) + ", " +
                              std::to_string(count) + ", 3)");
    }
    return array;
}

// Motion.from_rotations behind its Python wrapper: `skeleton` a Motion, or
// None with names, parents and offsets.
py::object fromRotations(const py::object& skeleton, const py::object& names, const py::object& parents,
                         const py::object& offsets, const py::array& rotations, const py::object& rootPositions,
                         double frameTime, const std::string& kind, const py::object& order,
                         const py::object& positions) {
    // The skeleton comes from a Motion or is built from names, parents and offsets; after this
    // branch both cases are treated alike.
    BvhFile base;
    if (!skeleton.is_none()) {
        const Motion& motion = skeleton.cast<const Motion&>();
        Kinetra_DataObjects::BvhData record;
        // Only nodes, stride and channel kinds are taken over. The Motion's own frames play no
        // part, so one without a MOTION section gets this far too.
        record.setNodes(motion.skeleton->file.nodes());
        record.setMotionDataStride(motion.skeleton->file.stride());
        Kinetra_DataAccess::BvhReadReport report;
        report.channelKinds = motion.skeleton->file.report().channelKinds;
        base = BvhFile(std::move(record), std::move(report));
    } else {
        const DoubleArray offsetArray(offsets);
        // The offsets are passed as one flat run of numbers in C order, whatever shape the array
        // came in.
        std::vector<double> flat(offsetArray.data(), offsetArray.data() + offsetArray.size());
        base = Kinetra_Animation::skeletonFile(
            names.cast<std::vector<std::string>>(), parents.cast<std::vector<int>>(), flat,
            order.is_none() ? Kinetra_Animation::EulerOrder::XYZ : kinetra_python::eulerOrder(order));
    }
    const Kinetra_Animation::BvhSkeleton bones = Kinetra_Animation::skeletonOf(base);
    const Kinetra_Animation::RotationKind rotationKind = kinetra_python::rotationKind(kind);
    // (frames, joints, <shape>); one frame may come without its axis.
    DoubleArray values(rotations);
    std::vector<py::ssize_t> one = kinetra_python::rotationShape(rotationKind);
    // The number of axes that one rotation takes up: 1 for a shape of (4), 2 for a shape of (3,
    // 3).
    const py::ssize_t tail = static_cast<py::ssize_t>(one.size());
    // A single frame gets a leading axis of 1, so that with rotations of shape (4), an array of
    // (24, 4) becomes (1, 24, 4).
    if (values.ndim() == 1 + tail) {
        std::vector<py::ssize_t> shape = {1};
        for (py::ssize_t d = 0; d < values.ndim(); ++d) shape.push_back(values.shape(d));
        values = values.attr("reshape")(shape);
    }
    bool fits = values.ndim() == 2 + tail && values.shape(1) == bones.jointCount();
    // The loop runs only while fits holds, so no axis is asked for that a wrong number of
    // dimensions lacks.
    for (py::ssize_t d = 0; fits && d < tail; ++d) fits = values.shape(2 + d) == one[static_cast<std::size_t>(d)];
    if (!fits) {
        std::string expected = "(frames, " + std::to_string(bones.jointCount());
        for (py::ssize_t extent : one) expected += ", " + std::to_string(extent);
        throw py::value_error("rotations of kind '" + kind + "' must have shape " + expected + ")");
    }
    const py::ssize_t frames = values.shape(0);
    // The position arrays are sized from the skeleton: roots have an array of their own, and
    // others counts the remaining joints that have a position channel.
    std::size_t roots = bones.roots().size(), others = 0;
    for (const auto& joint : bones.joints()) {
        if (joint.parent < 0 || joint.isEndSite) continue;
        for (auto channel : joint.channelKinds) {
            // Position kinds come before KwXrotation in the enum. The break counts a joint once,
            // even if it has three position channels.
            if (channel < Kinetra_DataObjects::KwXrotation) {
                ++others;
                break;
            }
        }
    }
    // These arrays, like values, must stay alive until motionFromRotations returns, because motion
    // below holds bare pointers into their data.
    const auto rootArray = positionsArray(rootPositions, frames, roots, "root_positions");
    const auto otherArray = positionsArray(positions, frames, others, "positions");

    BvhRotationMotion motion;
    motion.frameCount = static_cast<int>(frames);
    motion.rotations = values.data();
    motion.form =
        RotationForm(rotationKind, Kinetra_Animation::EulerOrder::XYZ, Kinetra_Animation::MatrixOrder::RowMajor);
    motion.givenInOwnOrder = order.is_none();
    // A given order is used both for the form of the input and for the order asked of the result.
    // Without one, ownOrder keeps its default and givenInOwnOrder is set.
    if (!order.is_none()) {
        motion.form.order = kinetra_python::eulerOrder(order);
        motion.ownOrder = false;
        motion.order = motion.form.order;
    }
    // A null pointer tells the edit that no positions were given.
    motion.rootPositions = rootArray ? rootArray->data() : nullptr;
    motion.otherPositions = otherArray ? otherArray->data() : nullptr;
    motion.frameTime = frameTime;
    BvhFile result;
    {
        py::gil_scoped_release released;
        result = Kinetra_Animation::motionFromRotations(base, motion);
    }
    return motionOf(std::move(result), py::none());
}

// Adds a method to a class that is already registered, by setting an attribute on it. is_method
// makes the function bind to the instance, so that the Motion arrives as the first argument.
template <typename Function, typename... Extra>
void addMethod(py::object& motionClass, const char* name, Function&& function, const Extra&... extra) {
    motionClass.attr(name) =
        py::cpp_function(std::forward<Function>(function), py::name(name), py::is_method(motionClass), extra...);
}

}  // namespace

void bindEdits(py::module_& m);

void bindEdits(py::module_& m) {
    // Looks the class up on the module, so bindMotion must have run before; otherwise this lookup
    // throws.
    py::object motionClass = m.attr("Motion");
    addMethod(motionClass, "with_rotation_order", &withRotationOrder, py::arg("order"), py::arg("joints") = py::none(),
              "A new Motion of the same poses whose joints (all, or those named) have the rotation channels of\n"
              "`order` (one of XYZ, XZY, YXZ, YZX, ZXY, ZYX) in the place of their first rotation channel, the\n"
              "angles continuous from frame to frame; other channels keep their values.");
    addMethod(motionClass, "resample", &resample, py::kw_only(), py::arg("fps") = py::none(),
              py::arg("frame_time") = py::none(), py::arg("threads") = 1,
              "A new Motion at `fps` frames a second or `frame_time` seconds a frame: the first frame at\n"
              "time 0, floor(duration / frame time) + 1 frames; where an output time falls on a frame, its\n"
              "values copied exactly; between, each joint's local rotation by slerp along the shorter arc\n"
              "and positions linearly. threads > 1 shares the frames among that many threads (0: one per\n"
              "core), the values the same whatever their number.");
    addMethod(motionClass, "_cut_frames", &cutFrames, py::arg("begin"), py::arg("end"), py::arg("step"));
    addMethod(motionClass, "cut", &cutSeconds, py::kw_only(), py::arg("start") = py::none(),
              py::arg("end") = py::none(),
              "A new Motion of the frames whose times (from 0 s) lie in [start, end] seconds.");
    m.def("_concatenate", &concatenate, py::arg("motions"), py::arg("continue_root"));
    m.def("_from_rotations", &fromRotations, py::arg("skeleton"), py::arg("names"), py::arg("parents"),
          py::arg("offsets"), py::arg("rotations"), py::arg("root_positions"), py::arg("frame_time"), py::arg("kind"),
          py::arg("order"), py::arg("positions"));
}
