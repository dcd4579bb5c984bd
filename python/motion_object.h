// The objects behind kinetra.Motion and kinetra.Node: a read file's skeleton,
// read-only and shared by the Motion and every Node taken from it, so that
// a Motion is cheap to make and its nodes are made only when asked for.
#ifndef KINETRA_PYTHON_MOTION_OBJECT_H
#define KINETRA_PYTHON_MOTION_OBJECT_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "data_access/bvh_file.h"

namespace kinetra_python {

struct Skeleton {
    // The nodes, sizes, frame time and report of the read; its motion array
    // has been handed to numpy.
    Kinetra_DataAccess::BvhFile file;
    // Index of each node's parent within file.nodes(); -1 for roots.
    std::vector<int> parentIndex;

    explicit Skeleton(Kinetra_DataAccess::BvhFile read);
    const std::vector<Kinetra_DataObjects::BvhHierarchyNode>& nodes() const { return file.nodes(); }
    // A node below another without a CHANNELS line: an End Site.
    bool isEndSite(std::size_t index) const;
    bool operator==(const Skeleton& other) const;
};

struct Motion {
    std::shared_ptr<const Skeleton> skeleton;
    pybind11::object motion;  // float32 (frames, stride), or None
    pybind11::object path;    // the name read, str or bytes as given
    pybind11::object nodes;   // the Node list, made on first use; None until then
};

struct Node {
    std::shared_ptr<const Skeleton> skeleton;
    std::size_t index;  // within skeleton->nodes()
};

// A node's name as Python text. Tolerant reads take names of any bytes but
// NUL: one that is valid UTF-8 is decoded as such, any other byte by byte as
// Latin-1, as the tool's JSON has it, so that no two names become one and
// none loses a byte.
pybind11::str decodeName(const std::string& name);

// The pickled form of a read's skeleton (plain tuples, lists, numbers and
// bytes), and the skeleton made from it; ValueError for what is no such form.
pybind11::tuple skeletonState(const Skeleton& skeleton);
std::shared_ptr<Skeleton> skeletonFromState(const pybind11::tuple& state);

// The Motion as a file of its own: the skeleton's record with a copy of
// the motion array (ValueError where the array's shape does not fit).
Kinetra_DataAccess::BvhFile motionFile(const Motion& motion);

// The Motion of a read, whose motion array a numpy array takes over.
Motion makeMotion(std::shared_ptr<Skeleton> skeleton, pybind11::object path);

}  // namespace kinetra_python

#endif  // KINETRA_PYTHON_MOTION_OBJECT_H
