// The glTF export for kinetra/_motion.py's Motion.to_gltf: GltfError
// becomes OSError where the output could not be written and ValueError
// otherwise.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "animation/bvh_skeleton_edits.h"
#include "interchange/gltf_export.h"
#include "motion_object.h"

namespace py = pybind11;
using Kinetra_Interchange::GltfError;
using Kinetra_Interchange::GltfErrorKind;
using kinetra_python::Motion;

void bindGltf(py::module_& m);

void bindGltf(py::module_& m) {
    // Turns a GltfError into a Python exception. Another exception type is not caught here and
    // leaves the function, which is how pybind11 passes it on to the next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const GltfError& error) {
            PyErr_SetString(error.kind() == GltfErrorKind::WriteFailed ? PyExc_OSError : PyExc_ValueError,
                            error.what());
        }
    });
    m.def("_to_gltf", [](const Motion& motion, const std::string& path, bool skeletonOnly, std::optional<double> fps,
                         const std::optional<std::string>& units, const std::optional<std::string>& up,
                         bool addPositions, const std::string& source) {
        Kinetra_Interchange::GltfExportOptions options;
        options.skeletonOnly = skeletonOnly;
        options.fps = fps;
        // Units and up axis are parsed only if given; otherwise the defaults in options stand.
        if (units) options.units = Kinetra_Animation::parseLengthUnit(*units);
        if (up) options.up = Kinetra_Animation::parseSignedAxis(*up);
        options.positionChannels = addPositions ? Kinetra_Animation::PositionChannels::AddToOffset
                                                : Kinetra_Animation::PositionChannels::Replace;
        options.sourceName = source;
        // The file is built from the Motion while the GIL is held, because that reads Python
        // objects.
        const Kinetra_DataAccess::BvhFile file = kinetra_python::motionFile(motion);
        Kinetra_Interchange::GltfExportReport report;
        {
            // The export works on C++ values alone, so other Python threads can run meanwhile. The
            // report outlives this block because the dict can be built only once the GIL is back.
            py::gil_scoped_release released;
            report = Kinetra_Interchange::writeGltf(file, path, options);
        }
        // The keys are what the Python side reads, so renaming one changes the interface.
        py::dict out;
        out["nodes"] = report.nodeCount;
        out["joints"] = report.jointCount;
        out["frames"] = report.frameCount;
        out["frame_time"] = report.frameTime;
        out["scale"] = report.scale;
        out["source_units"] = report.sourceUnits;
        out["source_up_axis"] = report.sourceUpAxis;
        out["mesh"] = report.mesh;
        out["names_replaced"] = report.namesReplaced;
        out["bytes"] = report.bytes;
        return out;
    });
}
