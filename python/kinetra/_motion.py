"""The skeleton a user navigates, the DataFrames and the glTF export, added to
kinetra.Motion."""
import collections
import copyreg
import difflib
import os

import numpy as np

from . import _kinetra
from ._kinetra import Motion


def _joints(self):
    """The roots and joints (no end sites) in file order."""
    return sorted((node for node in self.nodes if not node.is_end_site), key=lambda node: node.id)


def _iter(self):
    return iter(_joints(self))



def _joint(self, name):
    """The root or joint called `name` (the first in file order if names
    repeat). KeyError, naming the closest names, if there is none."""
    joints = _joints(self)
    for node in joints:
        if node.name == name:
            return node
    close = difflib.get_close_matches(str(name), [node.name for node in joints], n=5, cutoff=0.5)
    hint = f"; close names: {', '.join(close)}" if close else ""
    raise KeyError(f"no joint {name!r} in {self.path!r}{hint}")


def _roots(self):
    return [node for node in _joints(self) if node.parent_id == -1]


def _fps(self):
    return 1.0 / self.frame_time if self.frame_time > 0 else 0.0


def _duration(self):
    return max(self.frame_count, 0) * self.frame_time


def _channel_labels(self):
    """(joint, channel) per motion column: the channel's keyword, or its
    number within the joint where the file lists no keyword for it."""
    # From the nodes' layout, which files without a MOTION section have too.
    width = max((node.channels.stop for node in self.nodes if node.channels is not None), default=0)
    labels = [None] * width
    # Nodes that share a name get "#" and their id, as in Motion.columns.
    named = collections.Counter(node.name for node in self.nodes if node.channels is not None
                                and node.channels.stop > node.channels.start)
    for node in self.nodes:
        if node.channels is None:
            continue
        columns = range(*node.channels.indices(width))
        kinds = node.channel_kinds if len(node.channel_kinds) == len(columns) else [str(c) for c in range(len(columns))]
        name = f"{node.name}#{node.id}" if named[node.name] > 1 else node.name
        for column, kind in zip(columns, kinds):
            labels[column] = (name, kind)
    return labels


def _pandas():
    try:
        import pandas
    except ImportError as error:
        raise ImportError("Motion.to_dataframe needs pandas (Debian: apt-get install python3-pandas)") from error
    return pandas


def _to_dataframe(self, kind="channels"):
    """The motion as a pandas DataFrame indexed by time in seconds.

    kind="channels": one column per motion channel, labelled (joint,
    channel), such as ('Hips', 'Xposition'); the values are a copy of the
    motion array. kind="positions": the world position of every joint,
    labelled (joint, axis) with axis 'x', 'y' or 'z'. Names that several
    joints share get '#' and the node's id ('channels') or the joint's index
    in file order ('positions'), as the tool's CSV has them."""
    pandas = _pandas()
    frames = max(self.frame_count, 0) if self.motion is not None else 0
    time = pandas.Index(np.arange(frames, dtype=np.float64) * self.frame_time, name="time")
    if kind == "channels":
        columns = pandas.MultiIndex.from_tuples(self.channel_labels, names=["joint", "channel"])
        values = self.motion if self.motion is not None else np.empty((0, len(columns)), dtype=np.float32)
        return pandas.DataFrame(values, index=time, columns=columns, copy=True)
    if kind == "positions":
        return _positions_dataframe(self, pandas, time)
    raise ValueError(f"kind must be 'channels' or 'positions', not {kind!r}")


def unique_labels(labels):
    """The labels, each that several joints share followed by "#" and the
    joint's index."""
    uses = collections.Counter(labels)
    return [f"{label}#{index}" if uses[label] > 1 else label for index, label in enumerate(labels)]


def _positions_dataframe(self, pandas, time):
    # Every node of the skeleton in file order, end sites included, under
    # the skeleton's labels ('<parent>_End' for end sites); labels that
    # several joints share get "#" and the joint's index, as the tool's
    # positions have them.
    positions = self.world_positions(dtype=np.float64)
    columns = pandas.MultiIndex.from_product([unique_labels(self.skeleton.labels), ["x", "y", "z"]],
                                             names=["joint", "axis"])
    return pandas.DataFrame(positions.reshape(len(time), -1), index=time, columns=columns)


def _to_gltf(self, path, skeleton_only=False, fps=None, units=None, up=None, add_positions=False):
    """Writes the motion as glTF 2.0 to `path` (str, bytes or os.PathLike):
    a .glb, or a .gltf with the .bin of the same stem beside it. One node
    per joint and end site, a skin and a thin octahedron per bone (none
    with `skeleton_only`), and one animation of the frames (resampled to
    `fps` where given), named after the file the motion was read from
    ("walk" for walk.bvh; "motion" where it was read from no file), in
    metres and +Y up: `units` ("m", "cm", "mm",
    "in", "ft") and `up` ("y", "z", "-x", ...) are the file's, guessed
    where not given (unknown units are taken as metres, an unknown up axis
    as +Y). The glTF's world positions are those of
    ``self.to_units("m", units).with_up_axis("y", up)``. Names that are not
    UTF-8 are written with U+FFFD. The files are replaced at once when
    complete. Returns what was written: a dict with "nodes", "joints",
    "frames", "frame_time", "scale", "source_units", "source_up_axis",
    "mesh", "names_replaced" and "bytes". Raises OSError where the output
    cannot be written and ValueError for what cannot be exported."""
    if not hasattr(_kinetra, "_to_gltf"):
        raise NotImplementedError("kinetra was built without Kinetra_Interchange (tinygltf, libtinygltf-dev)")
    target = os.fsencode(path)
    source = os.path.basename(os.fsdecode(self.path)) if self.path is not None else ""
    return _kinetra._to_gltf(self, target, bool(skeleton_only), None if fps is None else float(fps), units, up,
                             bool(add_positions), source)


Motion.__iter__ = _iter
Motion.joint = _joint
Motion.roots = property(_roots, doc="The roots, in file order.")
Motion.fps = property(_fps, doc="Frames per second: 1 / frame_time; 0.0 where the frame time is not positive.")
Motion.duration = property(_duration, doc="Seconds: frames x frame_time; 0.0 without a MOTION section.")
Motion.channel_labels = property(_channel_labels, doc="(joint, channel) per motion column, such as ('Hips', "
                                                    "'Xposition'); the channel's number within the joint, "
                                                    "such as ('Hips', '3'), where no keyword names it.")
Motion.to_dataframe = _to_dataframe


def _reduce_ex(self, protocol):
    # Every protocol through __getstate__ / __setstate__: those before 2
    # would otherwise make the object with object.__new__, which pybind11's
    # classes refuse.
    return copyreg.__newobj__, (type(self),), self.__getstate__()


for _class in (Motion, _kinetra.Node, _kinetra.ReadWarning, _kinetra.Skeleton):
    _class.__reduce_ex__ = _reduce_ex
Motion.to_gltf = _to_gltf
