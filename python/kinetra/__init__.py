"""Reads BVH motion-capture files: the skeleton and the motion as a numpy array."""
from ._kinetra import *  # noqa: F401,F403  every topic's bindings
from ._kinetra import __version__  # noqa: F401
from . import _motion  # noqa: F401  Motion.joint, roots, to_dataframe, ...
from . import _plot  # noqa: F401  Motion.plot
from . import _skeleton_edits  # noqa: F401  Motion.scaled, with_up_axis, mirrored, subset, ...
from . import _edits  # noqa: F401  Motion slices, from_rotations
from . import _dataframes  # noqa: F401  Motion.from_dataframe
from . import _features  # noqa: F401  Motion.velocities, foot_contacts, root_trajectory, ...
from . import _notebook  # noqa: F401  Motion._repr_html_, show
from ._edits import concatenate  # noqa: F401
from ._errors import (  # noqa: F401
    BvhError,
    BvhFileNotFoundError,
    BvhIsADirectoryError,
    BvhNotADirectoryError,
    BvhOpenError,
    BvhPermissionError,
)
from ._reading import loads, read, read_many  # noqa: F401
from . import _kinetra

if hasattr(_kinetra, "_read_gltf"):  # built with Kinetra_Interchange
    from ._gltf import GltfError, GltfNotCarriedWarning, read_gltf  # noqa: F401

# What `from kinetra import *` and help(kinetra) give: the public names,
# without Warning, the former name of ReadWarning, which would hide the
# builtin.
__all__ = sorted(name for name, value in globals().items()
                 if not name.startswith("_") and name != "Warning" and not isinstance(value, type(_motion)))
