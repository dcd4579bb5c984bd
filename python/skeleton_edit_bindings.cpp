// The skeleton edits (units, axes, mirror, subsets and names, root motion,
// rest pose) for kinetra/_skeleton_edits.py, which makes them Motion
// methods: each takes a Motion and gives a new one; the edits' refusals
// become ValueError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation/bvh_skeleton_edits.h"
#include "motion_object.h"

namespace py = pybind11;
namespace edits = Kinetra_Animation;
using Kinetra_DataAccess::BvhFile;
using kinetra_python::Motion;
using kinetra_python::motionFile;
using kinetra_python::Skeleton;

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// The Motion as a file of its own: the skeleton's record with a copy of
// the motion array.
namespace {

// The skeleton's record and channel kinds, without motion values.
BvhFile restPoseFile(const Motion& motion) {
    // The copied record still holds the pointer to the skeleton's motion array. It is cleared
    // because the BvhFile built below takes over whatever array its record holds, and two owners
    // would free it twice.
    Kinetra_DataObjects::BvhData record = motion.skeleton->file.record();
    record.setMotionData(nullptr);
    record.setFrameCount(0);
    Kinetra_DataAccess::BvhReadReport report;
    // Only the channel kinds are carried over; the other fields of the new report keep their
    // defaults.
    report.channelKinds = motion.skeleton->file.report().channelKinds;
    return BvhFile(std::move(record), std::move(report));
}

}  // namespace

// Takes the values from the Motion's Python array and not from the skeleton's record, so frames
// assigned or changed in Python reach the edits. A Motion without an array gives a file without
// motion values, with the frame count of the copied record left as it is.
BvhFile kinetra_python::motionFile(const Motion& motion) {
    Kinetra_DataObjects::BvhData record = motion.skeleton->file.record();
    record.setMotionData(nullptr);
    if (!motion.motion.is_none()) {
        // Other dtypes and layouts are converted to C-contiguous float32 here, which lets the
        // memcpy below take the values as one run, frame after frame.
        const FloatArray values(motion.motion);
        const int stride = motion.skeleton->file.stride();
        // The number of dimensions is tested first, because shape(1) itself throws for a
        // one-dimensional array. With a stride of 6, (120, 6) passes and (120, 5) or (720,) is
        // refused.
        if (values.ndim() != 2 || values.shape(1) != stride)
            throw py::value_error("the motion must be an array of shape (frames, " + std::to_string(stride) + ")");
        const auto size = static_cast<std::size_t>(values.size());
        // At least one float is allocated, so a motion of zero frames still has an array. The
        // unique_ptr frees the copy if anything throws before the record gets it.
        std::unique_ptr<float[]> copy(new float[size > 0 ? size : 1]);
        std::memcpy(copy.get(), values.data(), size * sizeof(float));
        record.setFrameCount(static_cast<int>(values.shape(0)));
        // Ownership passes to the record here and, with the return below, to the BvhFile.
        record.setMotionData(copy.release());
    }
    Kinetra_DataAccess::BvhReadReport report;
    report.channelKinds = motion.skeleton->file.report().channelKinds;
    return BvhFile(std::move(record), std::move(report));
}

namespace {

// Wraps an edited file in a new Skeleton and Motion. Only the path comes from the Motion edited,
// so that one stays as it was.
Motion motionOf(BvhFile file, const Motion& from) {
    return kinetra_python::makeMotion(std::make_shared<Skeleton>(std::move(file)), from.path);
}

// No text gives no axis, which the edit receives as nullopt; text that is given has to parse.
std::optional<edits::SignedAxis> axisOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return edits::parseSignedAxis(*text);
}

// The sign is tested before the cast, which would turn -1 into 4294967295 threads.
unsigned threadCount(int threads) {
    if (threads < 0) throw py::value_error("threads must be >= 0 (0: all cores), not " + std::to_string(threads));
    return static_cast<unsigned>(threads);
}

// Runs an edit that poses the frames on `threads` threads (0: one per
// core) with the GIL released, on the Motion as a file of its own; gives
// what the edit gives.
template <typename Edit>
auto posed(const Motion& motion, int threads, Edit&& edit) {
    // Both steps before the release need the GIL: they may raise Python errors, and motionFile
    // reads a numpy array. The edit itself must touch no Python object. Its result is complete
    // before the GIL is taken back at the return, so callers can build a Motion from it at once.
    const unsigned count = threadCount(threads);
    const BvhFile file = motionFile(motion);
    py::gil_scoped_release released;
    return edit(file, count);
}

}  // namespace

void bindSkeletonEdits(py::module_& m);

void bindSkeletonEdits(py::module_& m) {
    // An exception of another type leaves this function again, and pybind11 then offers it to the
    // next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const edits::BvhSkeletonEditError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        }
    });
    m.def("_scaled", [](const Motion& motion, double factor) {
        return motionOf(edits::scaled(motionFile(motion), factor), motion);
    });
    m.def("_to_units", [](const Motion& motion, const std::string& units, const std::optional<std::string>& source) {
        std::optional<edits::LengthUnit> from;
        // Without a source, `from` stays empty and toUnits gets no starting unit.
        if (source) from = edits::parseLengthUnit(*source);
        return motionOf(edits::toUnits(motionFile(motion), edits::parseLengthUnit(units), from), motion);
    });
    m.def("_guess", [](const Motion& motion) {
        // The guesses read the rest pose alone: the skeleton's file without
        // a copy of the motion.
        const edits::BvhRestPoseGuess guess = edits::guessRestPose(restPoseFile(motion));
        return py::make_tuple(edits::guessName(guess.upAxis), guess.height, edits::guessName(guess.units));
    });
    m.def("_up_axis_rotation", [](const std::string& source, const std::string& target) {
        return edits::upAxisRotation(edits::parseSignedAxis(source), edits::parseSignedAxis(target));
    });
    m.def("_with_up_axis", [](const Motion& motion, const std::string& axis, const std::optional<std::string>& source) {
        return motionOf(edits::withUpAxis(motionFile(motion), edits::parseSignedAxis(axis), axisOf(source)), motion);
    });
    m.def("_mirrored", [](const Motion& motion, const std::string& axis,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
        edits::BvhMirrorOptions options;
        const edits::SignedAxis normal = edits::parseSignedAxis(axis);
        // Only the axis is passed on and its sign is dropped: a plane mirrors alike whichever way
        // its normal points.
        options.axis = normal.axis;
        options.pairs = pairs;
        edits::BvhMirrorResult result = edits::mirrored(motionFile(motion), options);
        // Only the file is moved out of the result; the pairs are a separate member and still
        // whole.
        return py::make_tuple(motionOf(std::move(result.file), motion), result.pairs);
    });
    m.def("_subset", [](const Motion& motion, const std::vector<std::string>& keep,
                        const std::vector<std::string>& drop, int threads) {
        // The lambda captures C++ vectors that pybind11 has already converted from the Python
        // lists, so it can read them with the GIL released.
        edits::BvhSubsetResult result = posed(motion, threads, [&](const BvhFile& file, unsigned count) {
            return edits::subset(file, keep, drop, count);
        });
        return py::make_tuple(motionOf(std::move(result.file), motion), result.droppedSubtrees, result.folded,
                              result.largestPositionChange);
    });
    m.def("_renamed", [](const Motion& motion, const std::vector<std::pair<std::string, std::string>>& mapping,
                         const std::string& stripPrefix) {
        return motionOf(edits::renamed(motionFile(motion), mapping, stripPrefix), motion);
    });
    m.def("_in_place", [](const Motion& motion, const std::optional<std::string>& up) {
        return motionOf(edits::inPlace(motionFile(motion), axisOf(up)), motion);
    });
    m.def("_grounded", [](const Motion& motion, const std::optional<std::string>& up, int threads) {
        // Parsed before posed() runs, so a bad axis is refused before the motion is copied.
        const std::optional<edits::SignedAxis> axis = axisOf(up);
        return motionOf(posed(motion, threads,
                              [&](const BvhFile& file, unsigned count) { return edits::grounded(file, axis, count); }),
                        motion);
    });
    m.def("_at_origin", [](const Motion& motion, const std::optional<std::string>& up, int threads) {
        const std::optional<edits::SignedAxis> axis = axisOf(up);
        return motionOf(posed(motion, threads,
                              [&](const BvhFile& file, unsigned count) { return edits::atOrigin(file, axis, count); }),
                        motion);
    });
    m.def("_rebased", [](const Motion& motion, int restFrame, int threads) {
        return motionOf(
            posed(motion, threads,
                  [&](const BvhFile& file, unsigned count) { return edits::rebased(file, restFrame, count); }),
            motion);
    });
}
