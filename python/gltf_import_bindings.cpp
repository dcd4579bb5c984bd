// kinetra._read_gltf: the glTF import for Python, from the bytes the
// package has read (so that a file that cannot be opened raises Python's own
// OSError), the messages naming the file (`name`, its path's bytes). The
// import runs with the GIL released; a failure comes back as the tuple
// (None, kind, message), the message as bytes (a path or a node name need
// not be UTF-8), which the package raises as GltfError.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/bvh_rotations.h"
#include "interchange/gltf_import.h"
#include "motion_object.h"

namespace py = pybind11;

namespace {

py::tuple readGltf(const py::bytes& data, const std::string& baseDir, py::object animation, double fps,
                   const std::string& rotationOrder, double scale, bool sanitizeNames, py::object path,
                   const py::bytes& name) {
    Kinetra_Interchange::GltfImportOptions options;
    if (py::isinstance<py::str>(animation)) options.animationName = animation.cast<std::string>();
    else if (!animation.is_none()) options.animationIndex = animation.cast<int>();
    options.fps = fps;
    options.scale = scale;
    // A Motion holds any name: write(sanitize_names=True) mends them there.
    options.sanitizeNames = sanitizeNames;
    options.keepNames = true;
    const std::string bytes = data;
    const std::string label = name;
    std::unique_ptr<Kinetra_Interchange::GltfImport> imported;
    const char* kind = nullptr;
    std::string message;
    {
        py::gil_scoped_release released;
        try {
            options.rotationOrder = Kinetra_Animation::eulerOrderFromName(rotationOrder);
            imported = std::make_unique<Kinetra_Interchange::GltfImport>(
                Kinetra_Interchange::readGltfBytes(bytes, options, baseDir, label));
        } catch (const Kinetra_Interchange::GltfError& error) {
            kind = Kinetra_Interchange::gltfErrorKindName(error.kind());
            message = error.what();
        } catch (const Kinetra_Animation::BvhRotationError& error) {
            kind = "invalid-option";
            message = label + ": rotation_order: " + error.what();
        }
    }
    if (!imported) return py::make_tuple(py::none(), kind, py::bytes(message));
    py::list notCarried;
    for (const auto& line : imported->report.notCarried) notCarried.append(py::str(line));
    for (const auto& rename : imported->report.renames)
        notCarried.append(py::str("renamed '" + rename.from + "' to '" + rename.to + "'"));
    auto skeleton = std::make_shared<kinetra_python::Skeleton>(std::move(imported->motion));
    return py::make_tuple(py::cast(kinetra_python::makeMotion(std::move(skeleton), std::move(path))), notCarried);
}

}  // namespace

void bindGltfImport(py::module_& m) {
    m.def("_read_gltf", &readGltf, py::arg("data"), py::arg("base_dir"), py::arg("animation"), py::arg("fps"),
          py::arg("rotation_order"), py::arg("scale"), py::arg("sanitize_names"), py::arg("path"), py::arg("name"),
          "The glTF import of bytes: (Motion, [what was not carried]) or (None, kind, message as bytes).");
}
