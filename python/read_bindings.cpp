// kinetra.read and read_many: BvhReader::read for Python, with the motion
// handed to numpy without a copy.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"

namespace py = pybind11;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataObjects::BvhData;

namespace {

// One file's read, before any Python object is made of it: the record with
// its motion array owned, the report, or the failure's message.
struct ReadResult {
    BvhData data;
    std::unique_ptr<float[]> motion;
    BvhReadReport report;
    std::string message;  // "" on success
};

const char* const openFailurePrefix = "Failed to open file:";

ReadResult readOne(const std::string& path, bool tolerant) {
    ReadResult result;
    try {
        Kinetra_DataAccess::BvhReader::read(&result.data, path, Kinetra_DataAccess::BvhReadOptions{tolerant},
                                            &result.report);
        result.motion.reset(result.data.getMotionData());
    } catch (std::exception* failure) {
        const std::unique_ptr<std::exception> owned(failure);
        result.message = owned->what();
    }
    return result;
}

struct Warning {
    std::string kind;
    int line;
    std::int64_t count;
};

struct Node {
    py::str name;
    int id, parentId, treeIndex;
    py::tuple offset;
    py::object channels;  // a slice into the frame, or None
    py::list channelKinds;
};

struct Motion {
    py::object motion;  // (frames, stride) float32, or None
    float frameTime;
    int frameCount;
    int stride;
    py::list nodes;
    py::list columns;
    py::list warnings;
};

// Names may hold any bytes but NUL in tolerant reads: invalid UTF-8 is
// replaced rather than refused.
py::str decodeName(const char* name) {
    PyObject* text = PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(std::strlen(name)), "replace");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// kinetra.BvhError; the module holds it for the interpreter's lifetime.
PyObject* bvhErrorType = nullptr;

// The exception read raises for a failed result: OSError when the file could
// not be opened, else kinetra.BvhError, both with the library's message.
py::object errorFor(const ReadResult& result) {
    const bool openFailure = result.message.rfind(openFailurePrefix, 0) == 0;
    const auto type = py::reinterpret_borrow<py::object>(openFailure ? PyExc_OSError : bvhErrorType);
    return type(result.message);
}

// Raises `error`, an exception object, in Python.
[[noreturn]] void raise(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

Motion toMotion(ReadResult& result) {
    Motion motion;
    const BvhData& data = result.data;
    motion.frameTime = data.getFrameTime();
    motion.frameCount = data.getFrameCount();
    motion.stride = data.getMotionDataStride();
    if (result.motion) {
        // The array takes the buffer over; the capsule releases it with
        // delete[] when the last view of it goes.
        float* values = result.motion.get();
        py::capsule owner(values, [](void* p) { delete[] static_cast<float*>(p); });
        result.motion.release();
        motion.motion = py::array_t<float>({static_cast<py::ssize_t>(data.getFrameCount()),
                                            static_cast<py::ssize_t>(data.getMotionDataStride())},
                                           values, owner);
    } else {
        motion.motion = py::none();
    }
    const auto& nodes = data.getNodes();
    std::vector<std::string> columns(static_cast<std::size_t>(std::max(0, data.getMotionDataStride())));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        Node entry{decodeName(node.name), node.id, node.parentId, node.treeIndex,
                   py::make_tuple(node.offset[0], node.offset[1], node.offset[2]), py::none(), py::list()};
        const auto& kinds = i < result.report.channelKinds.size() ? result.report.channelKinds[i]
                                                                  : std::vector<Kinetra_DataObjects::BvhToken>();
        for (const auto kind : kinds) entry.channelKinds.append(Kinetra_DataAccess::bvhChannelKindName(kind));
        if (node.channelOffset >= 0) {
            entry.channels = py::slice(node.channelOffset, node.channelOffset + node.channelCount, 1);
            const bool named = kinds.size() == static_cast<std::size_t>(node.channelCount);
            const std::string prefix = py::cast<std::string>(py::str(entry.name).attr("encode")("utf-8", "replace"));
            for (int c = 0; c < node.channelCount; ++c) {
                const auto column = static_cast<std::size_t>(node.channelOffset + c);
                if (column >= columns.size()) continue;
                const auto kind = named ? kinds[static_cast<std::size_t>(c)] : Kinetra_DataObjects::Bottom;
                columns[column] = prefix + "." + (named ? Kinetra_DataAccess::bvhChannelKindName(kind) : std::to_string(c));
            }
        }
        motion.nodes.append(py::cast(std::move(entry)));
    }
    for (const auto& column : columns) motion.columns.append(py::str(column));
    for (const auto& warning : result.report.warnings) {
        motion.warnings.append(
            py::cast(Warning{Kinetra_DataAccess::bvhWarningKindName(warning.kind), warning.line, warning.count}));
    }
    return motion;
}

// A path as the file system takes it: str, bytes or os.PathLike.
std::string pathBytes(const py::object& path) {
    // Kept for the interpreter's lifetime: a static py::object would be
    // released after the interpreter is gone.
    static PyObject* const fsencode = py::object(py::module_::import("os").attr("fsencode")).release().ptr();
    return py::cast<std::string>(py::bytes(py::reinterpret_borrow<py::object>(fsencode)(path)));
}

Motion readPath(const py::object& path, bool tolerant) {
    const std::string name = pathBytes(path);
    ReadResult result;
    {
        py::gil_scoped_release released;
        result = readOne(name, tolerant);
    }
    if (!result.message.empty()) raise(errorFor(result));
    return toMotion(result);
}

py::list readMany(const py::iterable& paths, bool tolerant, unsigned threads, const std::string& onError) {
    if (onError != "return" && onError != "raise") throw py::value_error("on_error must be 'return' or 'raise'");
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(pathBytes(py::reinterpret_borrow<py::object>(path)));
    std::vector<ReadResult> results(names.size());
    {
        py::gil_scoped_release released;
        const unsigned available = std::max(1u, std::thread::hardware_concurrency());
        const unsigned count = std::max(1u, std::min<unsigned>(threads == 0 ? available : threads,
                                                              static_cast<unsigned>(names.size())));
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next++) < names.size();) results[i] = readOne(names[i], tolerant);
        };
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < count; ++t) workers.emplace_back(work);
        work();
        for (auto& worker : workers) worker.join();
    }
    py::list motions;
    for (auto& result : results) {
        if (result.message.empty()) {
            motions.append(py::cast(toMotion(result)));
            continue;
        }
        const py::object error = errorFor(result);
        if (onError == "raise") raise(error);  // the results left free their arrays
        motions.append(error);
    }
    return motions;
}

}  // namespace

void bindRead(py::module_& m) {
    bvhErrorType = PyErr_NewExceptionWithDoc("kinetra.BvhError",
                                             "A file the reader rejects; str() is the library's message.",
                                             PyExc_ValueError, nullptr);
    if (bvhErrorType == nullptr) throw py::error_already_set();
    m.attr("BvhError") = py::reinterpret_borrow<py::object>(bvhErrorType);

    py::class_<Warning>(m, "Warning", "What a tolerant read accepted beyond the strict format.")
        .def_readonly("kind", &Warning::kind, "The kind's name, such as 'integer-for-decimal'.")
        .def_readonly("line", &Warning::line, "The line of the kind's first occurrence.")
        .def_readonly("count", &Warning::count, "How often it occurred.")
        .def("__repr__", [](const Warning& w) {
            return "Warning(kind='" + w.kind + "', line=" + std::to_string(w.line) +
                   ", count=" + std::to_string(w.count) + ")";
        });

    py::class_<Node>(m, "Node", "A root, joint or end site.")
        .def_readonly("name", &Node::name, "The name; 'End_Site' for end sites.")
        .def_readonly("id", &Node::id, "Serial number from 1 in file order.")
        .def_readonly("parent_id", &Node::parentId, "The enclosing node's id; -1 for a root.")
        .def_readonly("tree_index", &Node::treeIndex, "0-based ordinal of the node's ROOT block.")
        .def_readonly("offset", &Node::offset, "The OFFSET numbers (x, y, z).")
        .def_readonly("channels", &Node::channels, "The node's columns of a frame as a slice, or None.")
        .def_readonly("channel_kinds", &Node::channelKinds, "The CHANNELS keywords, such as 'Zrotation'.")
        .def("__repr__", [](const Node& n) {
            return "Node(name=" + py::cast<std::string>(py::repr(n.name)) + ", id=" + std::to_string(n.id) +
                   ", parent_id=" + std::to_string(n.parentId) + ")";
        });

    py::class_<Motion>(m, "Motion", "A read file: the skeleton in closing order and the motion.")
        .def_readonly("motion", &Motion::motion,
                      "float32 array of shape (frames, stride), or None without a MOTION section. It owns the "
                      "reader's buffer and outlives the Motion.")
        .def_readonly("frame_time", &Motion::frameTime, "Seconds per frame.")
        .def_readonly("frame_count", &Motion::frameCount, "Frames; -1 without a MOTION section.")
        .def_readonly("stride", &Motion::stride, "Values per frame; -1 without a MOTION section.")
        .def_readonly("nodes", &Motion::nodes, "Every node, each after the nodes below it.")
        .def_readonly("columns", &Motion::columns, "A name per motion column: 'Hips.Xposition', or 'Hips.3'.")
        .def_readonly("warnings", &Motion::warnings, "Tolerant reads: what was tolerated; else empty.")
        .def("__repr__", [](const Motion& motion) {
            return "Motion(nodes=" + std::to_string(py::len(motion.nodes)) + ", frames=" +
                   std::to_string(motion.frameCount) + ", stride=" + std::to_string(motion.stride) + ")";
        });

    m.def("read", &readPath, py::arg("path"), py::arg("tolerant") = false,
          "Reads one BVH file. tolerant=True reads the tolerant dialect and lists what it tolerated.\n"
          "Raises BvhError (a ValueError) with the library's message for a rejected file, and OSError\n"
          "with the same kind of message for a file that cannot be opened.");
    m.def("read_many", &readMany, py::arg("paths"), py::arg("tolerant") = false, py::arg("threads") = 0,
          py::arg("on_error") = "return",
          "Reads files in parallel (threads=0: all cores) with the GIL released, returning their\n"
          "Motions in the order given. A file that fails gives in its place the exception read would\n"
          "raise (BvhError or OSError), or, with on_error='raise', raises it.");
}
