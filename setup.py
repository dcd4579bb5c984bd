"""Builds the Python package kinetra with the project's CMake (see pyproject.toml)."""
import glob
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(Kinetra VERSION ([0-9.]+)", text).group(1)


# Libraries of the system that the package brings along, so that it imports
# where they are not installed (a worker without Debian's libsleef3): the
# Kinetra libraries find them beside themselves through $ORIGIN.
BUNDLED_SYSTEM_LIBRARIES = re.compile(r"^libsleef\.so\.\d+$")


def bundle_system_libraries(target):
    """Copies into `target` the libraries matching BUNDLED_SYSTEM_LIBRARIES
    that the shared objects there link, as the dynamic loader finds them."""
    for shared in sorted(target.glob("*.so*")):
        found = subprocess.run(["ldd", str(shared)], check=True, capture_output=True, text=True).stdout
        for line in found.splitlines():
            match = re.match(r"\s*(\S+) => (/\S+)", line)
            if match and BUNDLED_SYSTEM_LIBRARIES.match(match[1]) and not (target / match[1]).exists():
                shutil.copyfile(os.path.realpath(match[2]), target / match[1])


class CMakeBuild(build_ext):
    """Configures and builds the module target; copies it, its stubs and the
    libraries it links (by their sonames, found through $ORIGIN) into the
    package, with the system libraries it bundles."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DKINETRA_BUILD_PYTHON=ON",
            "-DKINETRA_PYTHON_BUNDLE_LIBRARIES=ON",
            # The libraries, too, find each other in the package's folder,
            # with no path of the build machine in them.
            "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
            "-DCMAKE_INSTALL_RPATH=$ORIGIN",
            "-DKINETRA_BUILD_TESTS=OFF",
            "-DKINETRA_BUILD_BENCHMARKS=OFF",
            # On for the tool, which the wheel carries beside the module
            # (run by the kinetra-bvh console script), and for its pictures
            # library, which the module's notebook player links.
            "-DKINETRA_BUILD_TOOL=ON",
            "-DKINETRA_TEST_INSTALL=OFF",
            "-DKINETRA_TINYGLTF_BUILT_IN=ON",
        ]
        subprocess.run(configure, check=True)
        env = dict(os.environ)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "_kinetra"], check=True, env=env)
        # The tool is configured where CLI11 is found (libcli11-dev).
        has_tool = (build / "tool" / "CMakeFiles" / "kinetra-bvh.dir").is_dir()
        if has_tool:
            subprocess.run(["cmake", "--build", str(build), "--target", "kinetra-bvh"], check=True, env=env)
        else:
            print("kinetra: libcli11-dev not found: the wheel carries no kinetra-bvh", file=sys.stderr)

        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        built = build / "python" / "package" / "kinetra"
        for path in built.iterdir():
            if path.suffix != ".py" and path.is_file():
                shutil.copyfile(path, target / path.name)
        soname = re.compile(r"^lib[A-Za-z_]+\.so\.\d+\.\d+$")
        for library in glob.glob(str(build / "**" / "libKinetra_*.so.*"), recursive=True):
            if soname.match(os.path.basename(library)):
                shutil.copyfile(library, target / os.path.basename(library))
        if has_tool:
            # Executable, and finding the libraries beside it ($ORIGIN).
            shutil.copy(build / "tool" / "kinetra-bvh", target / "kinetra-bvh")
        bundle_system_libraries(target)


setup(
    version=project_version(),
    packages=["kinetra"],
    package_dir={"kinetra": "python/kinetra"},
    ext_modules=[Extension("kinetra._kinetra", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
