// kinetra.write: a Motion written as a strict BVH file; and
// kinetra.Motion.from_arrays: a Motion made from numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data_access/bvh_writer.h"
#include "motion_object.h"

namespace py = pybind11;
using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;
using kinetra_python::Motion;
using kinetra_python::Skeleton;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using ChannelKinds = std::vector<std::vector<BvhToken>>;

// Tries each token from KwXposition to KwZrotation, which relies on the channel keywords being
// consecutive enumerators. The comparison is exact, so upper and lower case count.
BvhToken channelKind(const std::string& name) {
    for (int kind = Kinetra_DataObjects::KwXposition; kind <= Kinetra_DataObjects::KwZrotation; ++kind) {
        if (name == Kinetra_DataAccess::bvhChannelKindName(static_cast<BvhToken>(kind))) {
            return static_cast<BvhToken>(kind);
        }
    }
    throw py::value_error("'" + name + "' is no channel kind (Xposition ... Zrotation)");
}

// Keeps the order given, which is the order of the node's columns in the motion. An empty sequence
// gives an empty list, as for an end site.
std::vector<BvhToken> channelKinds(const py::handle& names) {
    std::vector<BvhToken> kinds;
    for (const auto& name : names) kinds.push_back(channelKind(py::cast<std::string>(name)));
    return kinds;
}

// The limit counts bytes and not characters, since the node holds the name in a fixed array: 41
// letters of two bytes each make 82 bytes and are refused. A NUL is refused because the name would
// end there when read back as a C string.
void storeName(BvhHierarchyNode& node, const py::handle& name) {
    const std::string bytes = py::cast<std::string>(py::str(name).attr("encode")("utf-8"));
    if (bytes.size() > static_cast<std::size_t>(BvhHierarchyNode::maxNameLength) ||
        bytes.find('\0') != std::string::npos) {
        throw py::value_error("the name '" + py::cast<std::string>(py::str(name)) +
                              "' is longer than 80 bytes in UTF-8 or holds a NUL");
    }
    // The whole array is cleared first, so the bytes after the name are zero and end it; the
    // memcpy adds no terminator.
    std::memset(node.name, 0, sizeof node.name);
    std::memcpy(node.name, bytes.data(), bytes.size());
}

// `values` as a C-contiguous float32 (frames, columns) array, copied only
// when it is not one already.
FloatArray motionArray(const py::object& values, py::ssize_t columns) {
    FloatArray array(values);
    // The number of dimensions is tested first because shape(1) throws for a one-dimensional
    // array.
    if (array.ndim() != 2 || array.shape(1) != columns) {
        throw py::value_error("the motion must be an array of shape (frames, " + std::to_string(columns) + ")");
    }
    return array;
}

// The record BvhWriter takes: the Motion's skeleton, viewing its array
// (kept alive here).
struct RecordView {
    // Points into the buffer of `values`, so it can be used only as long as this RecordView lives.
    BvhData data;
    FloatArray values;
};

// Fills a view the caller owns, without copying an array that is already C-contiguous float32. For
// a Motion without an array the record stays as the skeleton holds it and `values` goes unused.
void viewMotion(const Motion& motion, RecordView& view) {
    view.data = motion.skeleton->file.record();
    if (motion.motion.is_none()) return;
    view.values = motionArray(motion.motion, motion.skeleton->file.stride());
    // The record only borrows this pointer. It must not be handed to a BvhFile, which would take
    // over memory that belongs to numpy.
    view.data.setMotionData(view.values.mutable_data());
}

// A copy of `skeleton` with another frame count or frame time: the skeleton
// is shared with the Nodes already handed out, so it is never changed.
std::shared_ptr<Skeleton> changed(const Skeleton& skeleton, int frameCount, float frameTime) {
    BvhData record = skeleton.file.record();
    // The copied record shares the old skeleton's motion pointer. It is cleared so that the new
    // BvhFile does not take over an array it has no claim to; the values live in the Motion's own
    // array.
    record.setMotionData(nullptr);
    record.setFrameCount(frameCount);
    record.setFrameTime(frameTime);
    return std::make_shared<Skeleton>(Kinetra_DataAccess::BvhFile(std::move(record), skeleton.file.report()));
}

// Everything that can be refused is checked before the Motion is touched, so a failed assignment
// leaves it as it was. Assigning a slice of 30 frames gives a new skeleton with a frame count of
// 30 and the old frame time.
void setMotionArray(Motion& motion, const py::object& values) {
    const int stride = motion.skeleton->file.stride();
    // A negative stride marks a record without a MOTION section.
    if (stride < 0) throw py::value_error("a Motion without a MOTION section has no motion to replace");
    const FloatArray array = motionArray(values, stride);
    motion.skeleton = changed(*motion.skeleton, static_cast<int>(array.shape(0)), motion.skeleton->file.frameTime());
    motion.motion = array;
    // The nodes held so far belong to the skeleton just replaced, so they are dropped.
    motion.nodes = py::none();
}

// Replaces the skeleton as setMotionArray does but leaves the motion array alone, since the frame
// time is kept in the record.
void setFrameTime(Motion& motion, float frameTime) {
    motion.skeleton = changed(*motion.skeleton, motion.skeleton->file.frameCount(), frameTime);
    motion.nodes = py::none();
}

// The file system's name for `path`; ValueError for one with a NUL, which
// the system would take for its end, as open() and read() refuse it.
std::string pathBytes(const py::object& path) {
    // os.fsencode takes str, bytes and path-like objects, and raises TypeError for anything else.
    const std::string name = py::cast<std::string>(py::module_::import("os").attr("fsencode")(path));
    if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return name;
}

// `threads` as the writer takes it, checked as kinetra.read checks it.
unsigned threadCount(const py::object& threads) {
    // The Python check runs first, so the cast to unsigned sees only what it let through.
    return py::cast<unsigned>(py::module_::import("kinetra._reading").attr("_check_threads")(threads));
}

// Works in three stages: the arguments are turned into C++ values with the GIL held, the file is
// written with it released, and the outcome is turned into Python objects with it held again. A
// write failure therefore crosses the middle stage as a plain message and error number.
py::list writeMotion(const py::object& path, const Motion& motion, bool crlf, const std::string& indent,
                     bool sanitizeNames, bool addEndSites, const py::object& threadsGiven) {
    // The thread count and path are checked before the writer starts, so a bad argument leaves the
    // target untouched.
    const unsigned threads = threadCount(threadsGiven);
    const std::string target = pathBytes(path);
    RecordView view;
    viewMotion(motion, view);
    Kinetra_DataAccess::BvhWriteOptions options;
    options.lineEnd = crlf ? Kinetra_DataAccess::BvhLineEnd::CrLf : Kinetra_DataAccess::BvhLineEnd::Lf;
    options.indent = indent;
    options.sanitizeNames = sanitizeNames;
    options.addEndSites = addEndSites;
    options.threads = threads;
    Kinetra_DataAccess::BvhWriteReport report;
    // Stays empty when the write succeeds; the test after the block depends on that.
    std::string message;
    int error = 0;
    {
        // Lasts to the end of the block, also when an exception other than BvhWriteFailure passes
        // through. No Python object may be made or changed before then.
        py::gil_scoped_release released;
        try {
            Kinetra_DataAccess::BvhWriter::write(view.data, motion.skeleton->file.report().channelKinds, target,
                                                 options, &report);
        } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
            message = failure.what();
            error = failure.errorCode().value();
        }
    }
    if (!message.empty()) {
        // The exception, made as the read errors are: the matching OSError
        // with errno, strerror and filename, or a ValueError.
        const py::object failure =
            py::module_::import("kinetra._errors")
                .attr("write_failure")(py::bytes(message), error, py::module_::import("os").attr("fspath")(path));
        // error_already_set takes its exception from Python's error state, so the state has to be
        // set first. The type is the failure's own, which keeps OSError subclasses as they are.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.ptr())), failure.ptr());
        throw py::error_already_set();
    }
    py::list renames;
    for (const auto& rename : report.renames) {
        // The old name goes through decodeName and not py::str, because a name read from a file
        // need not be valid UTF-8.
        renames.append(py::make_tuple(rename.node, kinetra_python::decodeName(rename.from), py::str(rename.to)));
    }
    return renames;
}

// The skeleton's four parts, from a mapping or a sequence.
std::tuple<py::list, std::vector<int>, py::array_t<float, py::array::c_style | py::array::forcecast>, py::list>
skeletonParts(const py::object& skeleton) {
    // Only a dict or a subclass of it is read by key; anything else is indexed with 0 to 3.
    const bool mapping = py::isinstance<py::dict>(skeleton);
    auto part = [&](const char* key, std::size_t index) {
        return mapping ? skeleton[py::str(key)] : skeleton[py::int_(index)];
    };
    // Converting to a list accepts other iterables too and gives them the length and indexing used
    // later.
    py::list names(part("names", 0)), kinds(part("channel_kinds", 3));
    const auto parents = py::cast<std::vector<int>>(part("parents", 1));
    FloatArray offsets(part("offsets", 2));
    const auto count = static_cast<py::ssize_t>(parents.size());
    // The number of parents decides n, and the other three parts must agree with it. The dimension
    // test comes before the shape tests, which need two dimensions.
    if (py::len(names) != parents.size() || py::len(kinds) != parents.size() || offsets.ndim() != 2 ||
        offsets.shape(0) != count || offsets.shape(1) != 3) {
        throw py::value_error(
            "the skeleton needs names, parents, offsets (n, 3) and channel_kinds for the same n nodes");
    }
    return {names, parents, offsets, kinds};
}

// Turns the parent indices into child lists, walks each tree depth first with a stack of its own,
// and then builds the record. The motion is checked last, because its column count is known only
// once the walk has added up the channels.
Motion fromArrays(const py::object& skeleton, const py::object& values, float frameTime) {
    const auto [names, parents, offsets, kindNames] = skeletonParts(skeleton);
    const std::size_t n = parents.size();
    // Filled in index order, so siblings keep the order given. Parents of -1, 0, 0, 2 give node 0
    // the children 1 and 2, and node 2 the child 3.
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < n; ++i) {
        if (parents[i] == -1) roots.push_back(i);
        else if (parents[i] >= 0 && static_cast<std::size_t>(parents[i]) < n)
            children[static_cast<std::size_t>(parents[i])].push_back(i);
        else
            throw py::value_error("node " + std::to_string(i) + " has the parent " + std::to_string(parents[i]) +
                                  ", which is neither -1 nor a node");
    }
    // File order (ids, channel layout) is depth first, children in the order
    // given; the record lists the nodes in closing order.
    std::vector<BvhHierarchyNode> nodes;
    // Filled in step with `nodes`, so entry i of one belongs to entry i of the other.
    ChannelKinds kinds;
    // Both run on across all trees: ids are unique in the whole record, and a second root's
    // channels start after the last of the first.
    int nextId = 1, channels = 0;
    // Nodes get their ids on opening and join the record on closing. For parents -1, 0, 0, 2 the
    // ids of nodes 0 to 3 are 1, 2, 3, 4, and the record lists the nodes as 1, 3, 2, 0.
    for (std::size_t tree = 0; tree < roots.size(); ++tree) {
        struct Open {
            std::size_t node;
            int id;
            std::size_t nextChild;
        };
        // An explicit stack instead of recursion, so the depth of a skeleton is not limited by the
        // call stack. `pending` grows and shrinks with it, its last entry being the node on top.
        std::vector<Open> open;
        std::vector<BvhHierarchyNode> pending;  // nodes opened, by depth
        auto enter = [&](std::size_t i, int parentId) {
            BvhHierarchyNode node(static_cast<int>(tree), parentId);
            node.id = nextId++;
            storeName(node, names[i]);
            for (int k = 0; k < 3; ++k) node.offset[k] = offsets.at(static_cast<py::ssize_t>(i), k);
            const std::size_t kindCount = py::len(kindNames[i]);
            // A childless node without channels that is not a root is an end site and keeps the
            // channel fields its constructor set. Otherwise the offset is the running total: a
            // root with 6 channels gets offset 0, a child with 3 gets 6, and the total becomes 9.
            if (parentId == -1 || !children[i].empty() || kindCount != 0) {
                node.channelOffset = channels;
                node.channelCount = static_cast<int>(kindCount);
                channels += node.channelCount;
            }
            open.push_back({i, node.id, 0});
            pending.push_back(node);
            if (open.size() > n) throw py::value_error("the parents make a cycle");
        };
        enter(roots[tree], -1);
        while (!open.empty()) {
            Open& top = open.back();
            if (top.nextChild < children[top.node].size()) {
                // enter() may reallocate `open` and leave `top` dangling. Its arguments are
                // evaluated before that happens, and the loop then fetches the top afresh.
                enter(children[top.node][top.nextChild++], top.id);
                continue;
            }
            nodes.push_back(pending.back());
            // Reads `top`, so it has to come before open.pop_back(). An unknown channel name is
            // refused here, when its node closes.
            kinds.push_back(channelKinds(kindNames[top.node]));
            pending.pop_back();
            open.pop_back();
        }
    }
    // The walk starts from roots, so nodes in a cycle are never reached. Parents -1, 2, 1 close
    // only node 0, and 1 node out of 3 is refused.
    if (nodes.size() != n) throw py::value_error("the parents make a cycle: some nodes hang from no root");

    BvhData record;
    record.setNodes(std::move(nodes));
    record.setFrameTime(values.is_none() ? 0.0f : frameTime);
    Kinetra_DataAccess::BvhReadReport report;
    report.channelKinds = std::move(kinds);
    if (!values.is_none()) {
        // The columns must match the total counted in the walk: channel lists of 6, 3 and 0 kinds
        // need an array of 9 columns.
        const FloatArray array = motionArray(values, channels);
        const auto size = static_cast<std::size_t>(array.size());
        auto copy = std::make_unique<float[]>(size);
        std::memcpy(copy.get(), array.data(), size * sizeof(float));
        record.setMotionData(copy.release());  // the BvhFile below takes it over
        record.setFrameCount(static_cast<int>(array.shape(0)));
        // Set only along with a motion; without one the record keeps its default stride and frame
        // count.
        record.setMotionDataStride(channels);
    }
    // Arrays come from no file, so the path is None.
    return kinetra_python::makeMotion(
        std::make_shared<Skeleton>(Kinetra_DataAccess::BvhFile(std::move(record), std::move(report))), py::none());
}

}  // namespace

void bindWrite(py::module_& m);

// Motion must already be in the module: looking it up raises AttributeError otherwise. The
// properties are then set on that existing class.
void bindWrite(py::module_& m) {
    // Motion is bound by the motion bindings; saving edits needs its motion
    // array and frame time assignable.
    auto motion = py::reinterpret_borrow<py::class_<Motion>>(m.attr("Motion"));
    motion.def_property(
        "motion", [](const Motion& mo) { return mo.motion; }, &setMotionArray,
        "float32 array of shape (frames, stride), or None without a MOTION section. It owns the reader's\n"
        "buffer and outlives the Motion. Assigning an array of stride columns (such as a slice of\n"
        "frames) replaces it and sets frame_count.");
    motion.def_property(
        "frame_time", [](const Motion& mo) { return mo.skeleton->file.frameTime(); }, &setFrameTime,
        "Seconds per frame, stored as float32 as the reader keeps it (1 / 30 reads back as\n"
        "0.03333333507180214); assignable.");
    m.def("write", &writeMotion, py::arg("path"), py::arg("motion"), py::kw_only(), py::arg("crlf") = false,
          py::arg("indent") = "\t", py::arg("sanitize_names") = false, py::arg("add_end_sites") = false,
          py::arg("threads") = 1,
          "Writes a Motion as a strict BVH file, replacing `path` at once when complete. Floats are\n"
          "written so that a read gives them back bit for bit. threads > 1 formats the motion lines\n"
          "of a large record on that many threads (0: one per core), the file the same; the GIL is\n"
          "released meanwhile. Returns the renames that\n"
          "sanitize_names made, as (node index into motion.nodes, old name, new name). Raises ValueError for what\n"
          "cannot be written (NaN, a name that is no identifier without sanitize_names, ...) and\n"
          "OSError for the system's refusals; the file is then as it was.");
    motion.attr("from_arrays") = py::staticmethod(py::cpp_function(
        &fromArrays, py::name("from_arrays"), py::arg("skeleton"), py::arg("motion"), py::arg("frame_time"),
        "A Motion from arrays. skeleton: a dict (or a sequence in this order) of names, parents\n"
        "(index of each node's parent, -1 for roots), offsets (n, 3) and channel_kinds (a list of\n"
        "keywords such as 'Zrotation' per node; empty for end sites). Children follow their parents\n"
        "in the order given. motion: (frames, channels) float32 with the channels in file order,\n"
        "or None."));
}
