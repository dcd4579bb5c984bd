"""kinetra.read_gltf around the compiled glTF import."""
import math
import operator
import os
import warnings

from . import _kinetra


class GltfError(ValueError):
    """A glTF file the import rejects. str() is the library's message, which
    starts with the file's name ("walk.glb: the file has no animation"); .kind
    names the failure as the library does ('no-skin', 'no-animation',
    'broken-buffer', 'accessor-out-of-range', 'non-finite',
    'unwritable-name', ...) and .filename is the name read."""

    def __init__(self, message, kind=None, filename=None):
        super().__init__(message)
        self.kind = kind
        self.filename = filename


class GltfNotCarriedWarning(UserWarning):
    """What a glTF file holds and the BVH motion read from it does not
    (scale animation, morph targets, further skins, cameras, the other
    animations), and the names mended with sanitize_names."""


GltfError.__module__ = "kinetra"
GltfNotCarriedWarning.__module__ = "kinetra"


def _check_animation(animation):
    if animation is None or isinstance(animation, str):
        return animation
    try:
        if isinstance(animation, bool):
            raise TypeError
        index = operator.index(animation)
    except TypeError:
        raise TypeError(f"animation must be an index, a name or None, not {type(animation).__name__}") from None
    if index < 0 or index > 2**31 - 1:
        raise ValueError(f"animation index must be between 0 and 2**31 - 1, not {index}")
    return index


def _positive(value, name):
    if isinstance(value, bool):
        raise TypeError(f"{name} must be a number, not bool")
    try:
        value = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}") from None
    if not (math.isfinite(value) and value > 0):
        raise ValueError(f"{name} must be a positive number, not {value}")
    return value


def read_gltf(path, animation=None, fps=None, *, rotation_order="ZXY", scale=1.0, sanitize_names=False):
    """Reads one animation of a glTF 2.0 file (.gltf with its buffers, or
    .glb) as a BVH Motion: the joints of its first skin (or, without skins,
    of its animated node subtree), with the rest rotations of the nodes
    folded into the offsets so that the joints' world positions are the
    glTF's at every frame.

    animation: an index or a name (None: the first). fps: the frames per
    second to sample at (None: the animation's keyframe times where they
    are evenly spaced, else its smallest step). rotation_order: the Euler
    order of every joint's rotation channels. scale multiplies the lengths
    (glTF's metres). Names are kept as the file has them (write's
    sanitize_names mends those BVH cannot hold); sanitize_names=True mends
    them here, as the writer would, each change a warning.

    What the BVH cannot carry is told as GltfNotCarriedWarning warnings.
    Raises GltfError for a file the import rejects, and the OSError of
    open() for one that cannot be opened."""
    animation = _check_animation(animation)
    fps = 0.0 if fps is None else _positive(fps, "fps")
    scale = _positive(scale, "scale")
    if not isinstance(rotation_order, str):
        raise TypeError(f"rotation_order must be a str, not {type(rotation_order).__name__}")
    name = os.fspath(path)
    with open(name, "rb") as file:
        data = file.read()
    folder = os.path.dirname(os.fsdecode(name)) or "."
    result = _kinetra._read_gltf(data, folder, animation, fps, rotation_order, scale, bool(sanitize_names), name,
                                 os.fsencode(name))
    if result[0] is None:
        raise GltfError(os.fsdecode(result[2]), kind=result[1], filename=name)
    motion, not_carried = result
    for line in not_carried:
        warnings.warn(line, GltfNotCarriedWarning, stacklevel=2)
    return motion
