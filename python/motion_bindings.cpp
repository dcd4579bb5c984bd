// kinetra.Motion, Node and Warning: a read file as Python sees it, with
// pickling (and so copy.deepcopy and multiprocessing) and equality.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "data_access/bvh_reader.h"
#include "motion_object.h"

namespace py = pybind11;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataAccess::BvhWarningKind;
using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;

namespace kinetra_python {

// Resolves parent ids to positions in the node list. This takes two passes because a node is
// listed before its parent, whose position is not yet known when the child is met. Nodes with ids
// 3, 2, 1 and parent ids 2, 1, -1 give indexOfId[3] = 0, [2] = 1, [1] = 2, and so parentIndex 1,
// 2, -1.
Skeleton::Skeleton(Kinetra_DataAccess::BvhFile read) : file(std::move(read)) {
    // Ids number the nodes from 1 in file order; a record from elsewhere
    // (unpickled) may break that, and its strays get no parent.
    const auto& all = nodes();
    // One slot more than there are nodes, as ids start from 1 and slot 0 stays unused.
    std::vector<int> indexOfId(all.size() + 1, -1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Ids outside 1..size are skipped, which keeps the write inside the vector. If two nodes
        // share an id, the later one takes the slot.
        if (all[i].id >= 1 && static_cast<std::size_t>(all[i].id) <= all.size())
            indexOfId[all[i].id] = static_cast<int>(i);
    }
    parentIndex.reserve(all.size());
    for (const auto& node : all) {
        // The range check covers a root's parent id of -1. An id within range that no node has
        // also ends as -1, the value the slots start with.
        const bool known = node.parentId >= 1 && static_cast<std::size_t>(node.parentId) <= all.size();
        parentIndex.push_back(known ? indexOfId[node.parentId] : -1);
    }
}

// A root without channels is not an end site, so both conditions are needed. The index is not
// checked and must be less than the number of nodes.
bool Skeleton::isEndSite(std::size_t index) const {
    return !nodes()[index].isRootNode() && nodes()[index].channelOffset == -1;
}

namespace {

bool sameNode(const BvhHierarchyNode& a, const BvhHierarchyNode& b) {
    // Offsets bit for bit, so that NaN offsets of tolerant reads compare equal.
    return a.treeIndex == b.treeIndex && a.id == b.id && a.parentId == b.parentId &&
           a.channelOffset == b.channelOffset && a.channelCount == b.channelCount && std::strcmp(a.name, b.name) == 0 &&
           std::memcmp(a.offset, b.offset, sizeof a.offset) == 0;
}

// Warnings are equal when kind, first line and count are; there is no text to compare.
bool sameWarning(const Kinetra_DataAccess::BvhReadWarning& a, const Kinetra_DataAccess::BvhReadWarning& b) {
    return a.kind == b.kind && a.line == b.line && a.count == b.count;
}

}  // namespace

// Compares what the skeleton and its report hold, not the motion values: those live in the
// Motion's array and are compared by Motion's own __eq__. The std::equal calls take both end
// iterators, so lists of different lengths are unequal rather than read past their end.
bool Skeleton::operator==(const Skeleton& other) const {
    const auto& a = file.report();
    const auto& b = other.file.report();
    const float time = file.frameTime(), otherTime = other.file.frameTime();  // bit for bit, as the offsets
    return std::memcmp(&time, &otherTime, sizeof time) == 0 && file.frameCount() == other.file.frameCount() &&
           file.stride() == other.file.stride() &&
           std::equal(nodes().begin(), nodes().end(), other.nodes().begin(), other.nodes().end(), sameNode) &&
           a.channelKinds == b.channelKinds &&
           std::equal(a.warnings.begin(), a.warnings.end(), b.warnings.begin(), b.warnings.end(), sameWarning);
}

// Builds the Python-facing Motion and moves the values out of the skeleton's file into a NumPy
// array without copying them. Afterwards the file keeps its frame count and stride, but the array
// is the one place where the values are found. A file without motion data gives a Motion whose
// array is None.
Motion makeMotion(std::shared_ptr<Skeleton> skeleton, py::object path) {
    Motion motion{nullptr, py::none(), std::move(path), py::none()};
    if (skeleton->file.motion() != nullptr) {
        // The array takes the buffer over; the capsule releases it with
        // delete[] when the last view of it goes.
        const py::ssize_t frames = skeleton->file.frameCount(), stride = skeleton->file.stride();
        std::unique_ptr<float[]> taken = skeleton->file.releaseMotion();
        // The capsule is created while taken still owns the buffer, so a failure here frees it
        // once. Only then is taken released, which leaves the capsule as the single owner;
        // releasing earlier could leak the buffer.
        py::capsule owner(taken.get(), [](void* p) { delete[] static_cast<float*>(p); });
        float* values = taken.release();
        motion.motion = py::array_t<float>({frames, stride}, values, owner);
    }
    motion.skeleton = std::move(skeleton);
    return motion;
}

// Node names are bytes of unknown encoding. Valid UTF-8 is decoded as such and the rest as
// Latin-1, which has a character for every byte value, so a name always has some text form. The
// lone byte 0xE9 is not valid UTF-8 and becomes U+00E9.
py::str decodeName(const std::string& name) {
    const auto size = static_cast<Py_ssize_t>(name.size());
    PyObject* text = PyUnicode_DecodeUTF8(name.data(), size, "strict");
    if (text == nullptr) {
        // The failed decode has set a Python error, which must be cleared before the next call
        // into the interpreter.
        PyErr_Clear();
        text = PyUnicode_DecodeLatin1(name.data(), size, "strict");
    }
    if (text == nullptr) throw py::error_already_set();
    // The decode functions return a new reference, so it is taken over without another increment.
    return py::reinterpret_steal<py::str>(text);
}

// Flattens a skeleton into plain tuples, lists and numbers for pickling. The order of the six
// items and of the seven fields of a node is a contract with skeletonFromState, which reads them
// by position; parentIndex is left out because the constructor computes it again.
py::tuple skeletonState(const Skeleton& skeleton) {
    py::list nodes, kinds, warnings;
    for (const auto& node : skeleton.nodes()) {
        // The name goes in as bytes, so that one which is not UTF-8 comes back unchanged.
        nodes.append(py::make_tuple(node.treeIndex, node.id, py::bytes(node.name), node.parentId, node.channelOffset,
                                    node.channelCount, py::make_tuple(node.offset[0], node.offset[1], node.offset[2])));
    }
    for (const auto& nodeKinds : skeleton.file.report().channelKinds) {
        py::list list;
        for (const auto kind : nodeKinds) list.append(static_cast<int>(kind));
        kinds.append(list);
    }
    for (const auto& warning : skeleton.file.report().warnings) {
        warnings.append(py::make_tuple(static_cast<int>(warning.kind), warning.line, warning.count));
    }
    return py::make_tuple(skeleton.file.frameTime(), skeleton.file.frameCount(), skeleton.file.stride(), nodes, kinds,
                          warnings);
}

// The reverse of skeletonState. The numbers and names come from a pickle, so the tuple's size,
// name lengths, channel kinds and warning kinds are checked before use; a cast to the wrong type
// throws by itself.
std::shared_ptr<Skeleton> skeletonFromState(const py::tuple& state) {
    if (state.size() != 6) throw py::value_error("not a pickled kinetra skeleton");
    Kinetra_DataObjects::BvhData record;
    record.setFrameTime(state[0].cast<float>());
    record.setFrameCount(state[1].cast<int>());
    record.setMotionDataStride(state[2].cast<int>());
    std::vector<BvhHierarchyNode> nodes;
    for (const auto& item : state[3].cast<py::list>()) {
        const auto fields = item.cast<py::tuple>();
        // The constructor takes the tree index and the parent id, which are fields 0 and 3; the id
        // is field 1 and is set separately.
        BvhHierarchyNode node(fields[0].cast<int>(), fields[3].cast<int>());
        node.id = fields[1].cast<int>();
        const auto name = fields[2].cast<std::string>();
        // The name goes into a fixed array inside the node, so its length is checked before the
        // copy. A NUL inside would cut the name short wherever it is read as a C string.
        if (name.size() > static_cast<std::size_t>(BvhHierarchyNode::maxNameLength) ||
            name.find('\0') != std::string::npos) {
            throw py::value_error("not a pickled kinetra skeleton: a node name of more than 80 bytes or with a NUL");
        }
        // Clearing the whole array first leaves zeros after a shorter name, which end it as a C
        // string.
        std::memset(node.name, 0, sizeof node.name);
        std::memcpy(node.name, name.data(), name.size());
        node.channelOffset = fields[4].cast<int>();
        node.channelCount = fields[5].cast<int>();
        const auto offset = fields[6].cast<py::tuple>();
        for (std::size_t axis = 0; axis < 3; ++axis) node.offset[axis] = offset[axis].cast<float>();
        nodes.push_back(node);
    }
    record.setNodes(std::move(nodes));
    BvhReadReport report;
    for (const auto& item : state[4].cast<py::list>()) {
        std::vector<BvhToken> kinds;
        for (const auto& kind : item.cast<py::list>()) {
            const int value = kind.cast<int>();
            // The position and rotation kinds form one contiguous range of the enum, so two
            // comparisons refuse every other token before the cast.
            if (value < Kinetra_DataObjects::KwXposition || value > Kinetra_DataObjects::KwZrotation) {
                throw py::value_error("not a pickled kinetra skeleton: a channel kind out of range");
            }
            kinds.push_back(static_cast<BvhToken>(value));
        }
        report.channelKinds.push_back(std::move(kinds));
    }
    for (const auto& item : state[5].cast<py::list>()) {
        const auto fields = item.cast<py::tuple>();
        // Any int32 is a value of the kinds' type; the library names only its own.
        const auto kind = static_cast<BvhWarningKind>(fields[0].cast<std::int32_t>());
        // The name lookup serves as the validity test: a number without a name of its own gives
        // "unknown" and is refused.
        if (std::strcmp(Kinetra_DataAccess::bvhWarningKindName(kind), "unknown") == 0) {
            throw py::value_error("not a pickled kinetra skeleton: a warning kind out of range");
        }
        report.warnings.push_back({kind, fields[1].cast<int>(), fields[2].cast<std::int64_t>()});
    }
    // The file is built without motion data. The Skeleton constructor works out the parent links
    // again, and the Motion's array is attached by the caller.
    return std::make_shared<Skeleton>(Kinetra_DataAccess::BvhFile(std::move(record), std::move(report)));
}

namespace {

// The Python form of a read warning. It holds the kind as its name rather than as the enum, so
// equality, hash and pickle work on plain values and need no link to the Motion.
struct Warning {
    std::string kind;
    int line;
    std::int64_t count;
    bool operator==(const Warning& other) const {
        return kind == other.kind && line == other.line && count == other.count;
    }
};

// Nodes of one Motion share a Skeleton, so the pointer test settles the common case without
// comparing contents. Skeletons that were read or unpickled separately are compared in full.
bool sameSkeleton(const std::shared_ptr<const Skeleton>& a, const std::shared_ptr<const Skeleton>& b) {
    return a == b || *a == *b;
}

// Returns a reference into the node's skeleton. It stays valid as long as the Node, whose
// shared_ptr keeps the skeleton alive.
const BvhHierarchyNode& record(const Node& node) { return node.skeleton->nodes()[node.index]; }

py::object nodeList(Motion& motion) {
    // The list is built on first use and kept in the Motion, so later accesses return the same
    // list object. Each Node shares ownership of the skeleton and stays usable after the Motion is
    // gone.
    if (motion.nodes.is_none()) {
        py::list nodes;
        for (std::size_t i = 0; i < motion.skeleton->nodes().size(); ++i)
            nodes.append(py::cast(Node{motion.skeleton, i}));
        motion.nodes = std::move(nodes);
    }
    return motion.nodes;
}

py::list channelKinds(const Node& node) {
    py::list kinds;
    const auto& all = node.skeleton->file.report().channelKinds;
    // The list of kinds may be shorter than the list of nodes, for instance after unpickling; a
    // node beyond its end gets an empty list.
    if (node.index < all.size()) {
        for (const auto kind : all[node.index]) kinds.append(Kinetra_DataAccess::bvhChannelKindName(kind));
    }
    return kinds;
}

}  // namespace
}  // namespace kinetra_python

using namespace kinetra_python;

// Registers the classes that the other bindings build on, so it has to run before them: bindEdits,
// for one, fetches Motion from the module.
void bindMotion(py::module_& m) {
    // ReadWarning, so that `from kinetra import *` leaves the builtin Warning
    // alone; the package keeps kinetra.Warning as another name of it.
    py::class_<Warning>(m, "ReadWarning", "What a tolerant read accepted beyond the strict format.")
        .def_readonly("kind", &Warning::kind, "The kind's name, such as 'integer-for-decimal'.")
        .def_readonly("line", &Warning::line, "The line of the kind's first occurrence.")
        .def_readonly("count", &Warning::count, "How often it occurred.")
        .def(
            "__eq__", [](const Warning& a, const Warning& b) { return a == b; }, py::is_operator())
        .def("__hash__", [](const Warning& w) { return py::hash(py::make_tuple(w.kind, w.line, w.count)); })
        .def(py::pickle([](const Warning& w) { return py::make_tuple(w.kind, w.line, w.count); },
                        [](const py::tuple& t) {
                            // The fields are read in the order in which the function above packs
                            // them: kind, line, count.
                            return Warning{t[0].cast<std::string>(), t[1].cast<int>(), t[2].cast<std::int64_t>()};
                        }))
        .def("__repr__", [](const Warning& w) {
            return "ReadWarning(kind='" + w.kind + "', line=" + std::to_string(w.line) +
                   ", count=" + std::to_string(w.count) + ")";
        });

    m.attr("Warning") = m.attr("ReadWarning");  // the former name, which pickles made before name

    py::class_<Node>(m, "Node", "A root, joint or end site.")
        .def_property_readonly(
            "name", [](const Node& n) { return decodeName(record(n).name); }, "The name; 'End_Site' for end sites.")
        .def_property_readonly(
            "id", [](const Node& n) { return record(n).id; }, "Serial number from 1 in file order.")
        .def_property_readonly(
            "parent_id", [](const Node& n) { return record(n).parentId; }, "The enclosing node's id; -1 for a root.")
        .def_property_readonly(
            "tree_index", [](const Node& n) { return record(n).treeIndex; },
            "0-based ordinal of the node's ROOT block.")
        .def_property_readonly(
            "offset",
            [](const Node& n) {
                const auto& o = record(n).offset;
                return py::make_tuple(o[0], o[1], o[2]);
            },
            "The OFFSET numbers (x, y, z).")
        .def_property_readonly(
            "channels",
            [](const Node& n) -> py::object {
                const auto& node = record(n);
                // A negative offset marks a node without channels. None keeps it from becoming a
                // slice with a negative start, which would select columns from the end.
                if (node.channelOffset < 0) return py::none();
                // With offset 6 and count 3 this is slice(6, 9, 1), so motion[:, node.channels]
                // picks columns 6 to 8.
                return py::slice(node.channelOffset, node.channelOffset + node.channelCount, 1);
            },
            "The node's columns of a frame as a slice, or None.")
        .def_property_readonly("channel_kinds", &channelKinds, "The CHANNELS keywords, such as 'Zrotation'.")
        .def_property_readonly(
            "is_end_site", [](const Node& n) { return n.skeleton->isEndSite(n.index); },
            "True for an End Site: a node below another without channels.")
        .def_property_readonly(
            "parent",
            [](const Node& n) -> py::object {
                const int parent = n.skeleton->parentIndex[n.index];
                // -1 stands for a root and also for a node whose parent id matched nothing.
                if (parent < 0) return py::none();
                return py::cast(Node{n.skeleton, static_cast<std::size_t>(parent)});
            },
            "The enclosing node, or None for a root.")
        .def_property_readonly(
            "children",
            [](const Node& n) {
                // In closing order the children come before
                // their parent; listed here in file order.
                std::vector<std::pair<int, std::size_t>> found;
                // Only parent links are stored, so the children are found by going through all
                // nodes on each access.
                const auto& parents = n.skeleton->parentIndex;
                for (std::size_t i = 0; i < parents.size(); ++i) {
                    if (parents[i] == static_cast<int>(n.index)) {
                        found.emplace_back(n.skeleton->nodes()[i].id, i);
                    }
                }
                // Pairs compare by id first, which gives file order; the index decides only
                // between equal ids.
                std::sort(found.begin(), found.end());
                py::list children;
                for (const auto& child : found) children.append(py::cast(Node{n.skeleton, child.second}));
                return children;
            },
            "The nodes directly below, end sites included, in file order.")
        .def(
            "__eq__",
            [](const Node& a, const Node& b) { return a.index == b.index && sameSkeleton(a.skeleton, b.skeleton); },
            py::is_operator())
        .def("__hash__", [](const Node& n) { return py::hash(py::make_tuple(n.index, record(n).id)); })
        .def(py::pickle([](const Node& n) { return py::make_tuple(skeletonState(*n.skeleton), n.index); },
                        [](const py::tuple& t) {
                            // A pickled Node carries its whole skeleton, since parent and children
                            // need it. Nodes pickled one by one therefore come back with separate
                            // skeletons, yet still compare equal by content.
                            auto skeleton = skeletonFromState(t[0].cast<py::tuple>());
                            const auto index = t[1].cast<std::size_t>();
                            // The other accessors index nodes and parentIndex without a check, so
                            // an index out of range has to be refused here.
                            if (index >= skeleton->nodes().size()) throw py::value_error("not a pickled kinetra node");
                            return Node{std::move(skeleton), index};
                        }))
        .def("__repr__", [](const Node& n) {
            // Python's repr supplies the quotes and escapes those characters in the name that need
            // it.
            return "Node(name=" + py::cast<std::string>(py::repr(decodeName(record(n).name))) +
                   ", id=" + std::to_string(record(n).id) + ", parent_id=" + std::to_string(record(n).parentId) + ")";
        });

    py::class_<Motion>(m, "Motion", "A read file: the skeleton and the motion.")
        .def_readonly("motion", &Motion::motion,
                      "float32 array of shape (frames, stride), or None without a MOTION section. It owns the "
                      "reader's buffer and outlives the Motion.")
        .def_readonly("path", &Motion::path,
                      "The name of the file read, as given (str or bytes); None for a Motion made from arrays.")
        .def_property_readonly(
            "frame_time", [](const Motion& mo) { return mo.skeleton->file.frameTime(); }, "Seconds per frame.")
        .def_property_readonly(
            "frame_count", [](const Motion& mo) { return mo.skeleton->file.frameCount(); },
            "Frames; -1 without a MOTION section.")
        .def_property_readonly(
            "stride", [](const Motion& mo) { return mo.skeleton->file.stride(); },
            "Values per frame; -1 without a MOTION section.")
        .def_property_readonly("nodes", &nodeList, "Every node, each after the nodes below it.")
        .def_property_readonly(
            "columns",
            [](const Motion& mo) {
                py::list columns;
                if (mo.skeleton->file.stride() < 0) return columns;  // no MOTION section
                const auto names = Kinetra_DataAccess::bvhColumnNames(mo.skeleton->file);
                // Nodes that share a name get "#" and their id after each of
                // their columns' names, as the tool's CSV has them.
                std::vector<const BvhHierarchyNode*> owners(names.size(), nullptr);
                // Counts the nodes per name, not the columns, so a joint with six channels still
                // counts once.
                std::map<std::string, int> nodesNamed;
                for (const auto& node : mo.skeleton->nodes()) {
                    // Nodes without channels are left out of the count. End sites that share the
                    // name 'End_Site' thus cause no suffixes.
                    if (node.channelOffset < 0 || node.channelCount <= 0) continue;
                    ++nodesNamed[node.name];
                    for (int c = 0; c < node.channelCount; ++c) {
                        const auto column = static_cast<std::size_t>(node.channelOffset) + static_cast<std::size_t>(c);
                        // The offsets may come from an unpickled record and point past the last
                        // column, so the index is checked before the write.
                        if (column < owners.size()) owners[column] = &node;
                    }
                }
                for (std::size_t i = 0; i < names.size(); ++i) {
                    // With two nodes named 'Hand', ids 7 and 12, their columns become
                    // 'Hand.Zrotation#7' and 'Hand.Zrotation#12'. A column that belongs to no node
                    // keeps its plain name.
                    const bool shared = owners[i] != nullptr && nodesNamed[owners[i]->name] > 1;
                    columns.append(decodeName(shared ? names[i] + "#" + std::to_string(owners[i]->id) : names[i]));
                }
                return columns;
            },
            "A name per motion column: 'Hips.Xposition', or 'Hips.3'; where nodes share a name, '#' and\n"
            "the node's id follow, such as 'Hand.Zrotation#12'.")
        .def_property_readonly(
            "warnings",
            [](const Motion& mo) {
                py::list warnings;
                for (const auto& w : mo.skeleton->file.report().warnings) {
                    // The enum is turned into its name here, and a new list of independent Warning
                    // objects is made on each access.
                    warnings.append(py::cast(Warning{Kinetra_DataAccess::bvhWarningKindName(w.kind), w.line, w.count}));
                }
                return warnings;
            },
            "Tolerant reads: what was tolerated; else empty.")
        .def(
            "__eq__",
            [](const Motion& a, const Motion& b) {
                // The skeletons and paths are compared first, so the arrays are looked at only
                // when those agree. Paths compare as Python objects, so a str path never equals a
                // bytes path.
                if (!sameSkeleton(a.skeleton, b.skeleton) || !a.path.equal(b.path)) return false;
                // Two Motions without an array are equal, and one with an array never equals one
                // without; array_equal is called only when both exist.
                if (a.motion.is_none() || b.motion.is_none()) return a.motion.is_none() && b.motion.is_none();
                // The function is looked up once and its reference deliberately never dropped. A
                // static py::object would be destroyed at program exit, when the interpreter may
                // already be gone.
                static PyObject* const arrayEqual =
                    py::object(py::module_::import("numpy").attr("array_equal")).release().ptr();
                // Borrowing adds a reference for this call alone and leaves the static one intact.
                // equal_nan makes NaN values match, in keeping with the bitwise comparison of the
                // offsets.
                return py::reinterpret_borrow<py::object>(arrayEqual)(a.motion, b.motion, py::arg("equal_nan") = true)
                    .cast<bool>();
            },
            py::is_operator())
        .def(py::pickle(
            [](const Motion& mo) { return py::make_tuple(skeletonState(*mo.skeleton), mo.motion, mo.path); },
            [](const py::tuple& t) {
                if (t.size() != 3) throw py::value_error("not a pickled kinetra motion");
                // The Motion is put together directly instead of by makeMotion, as the restored
                // file has no buffer to take over. Its node list starts as None and is filled by
                // nodeList on first use.
                Motion motion{skeletonFromState(t[0].cast<py::tuple>()), py::none(), t[2], py::none()};
                if (!t[1].is_none()) {
                    const auto& file = motion.skeleton->file;
                    auto array = t[1].cast<py::array>();
                    // isinstance tests the dtype without converting, so a float64 array is refused
                    // rather than silently narrowed. The shape must agree with the skeleton's
                    // frame count and stride, which frame_count and stride go on reporting.
                    if (!py::isinstance<py::array_t<float>>(array) || array.ndim() != 2 ||
                        array.shape(0) != file.frameCount() || array.shape(1) != file.stride()) {
                        throw py::value_error("not a pickled kinetra motion: the array is not float32 frames x stride");
                    }
                    // The unpickled array is kept as it is, without a copy; it manages its own
                    // memory, so no capsule is needed here.
                    motion.motion = array;
                }
                return motion;
            }))
        .def("__repr__", [](const Motion& mo) {
            return "Motion(nodes=" + std::to_string(mo.skeleton->nodes().size()) +
                   ", frames=" + std::to_string(mo.skeleton->file.frameCount()) +
                   ", stride=" + std::to_string(mo.skeleton->file.stride()) + ")";
        });
}
