// kinetra._player_page: the tool's self-contained HTML player page for
// posed positions that the Python side gives (already stood up, thinned
// to its frame budget).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictures/posed_skeleton.h"
#include "pictures/view_html.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Checks the lists and the array against each other, copies them into one PosedSkeleton and
// renders that, so the renderer gets as many positions as its frames and joints call for.
py::bytes playerPage(const std::vector<std::string>& labels, const std::vector<int>& parents,
                     const std::vector<bool>& endSites, const py::object& positions, double frameTime,
                     const std::string& name) {
    const std::size_t joints = labels.size();
    if (parents.size() != joints || endSites.size() != joints) {
        throw py::value_error("labels, parents and end_sites must be as long as each other");
    }
    // The conversion yields contiguous float32 in C order whatever was given, a float64 array or a
    // strided view included; the memcpy below relies on that.
    const FloatArray array(positions);
    if (array.ndim() != 3 || static_cast<std::size_t>(array.shape(1)) != joints || array.shape(2) != 3) {
        throw py::value_error("the positions must be an array of shape (frames, " + std::to_string(joints) + ", 3)");
    }
    kinetra_tool::PosedSkeleton skeleton;
    for (std::size_t i = 0; i < joints; ++i) {
        // A parent must come earlier in the list: joint 0 can only have -1, joint 2 may have -1, 0
        // or 1. This also rules out cycles.
        if (parents[i] < -1 || parents[i] >= static_cast<int>(i)) {
            throw py::value_error("joint " + std::to_string(i) + " has no parent before it");
        }
        skeleton.joints.push_back({labels[i], parents[i], endSites[i]});
    }
    skeleton.frameCount = static_cast<int>(array.shape(0));
    skeleton.positions.resize(static_cast<std::size_t>(array.size()));
    // An array of no frames or no joints has nothing to copy, and its data pointers need not be
    // valid.
    if (array.size() != 0)
        std::memcpy(skeleton.positions.data(), array.data(), skeleton.positions.size() * sizeof(float));
    skeleton.frameTime = frameTime;
    skeleton.fileName = name;
    std::string page;
    {
        // The rendering touches C++ data only. The block ends before py::bytes is made, which
        // needs the GIL again.
        py::gil_scoped_release released;
        page = kinetra_tool::renderPlayer(skeleton);
    }
    return py::bytes(page);
}

}  // namespace

void bindPlayer(py::module_& m);

void bindPlayer(py::module_& m) {
    m.def("_player_page", &playerPage, py::arg("labels"), py::arg("parents"), py::arg("end_sites"),
          py::arg("positions"), py::arg("frame_time"), py::arg("name"),
          "The HTML player page (UTF-8 bytes) of (frames, joints, 3) float32 positions, +Y up, the\n"
          "joints in file order with their parents' indices, played at frame_time, titled name.");
}
