"""Reads BVH motion-capture files: the skeleton and the motion as a numpy array."""
from __future__ import annotations  # annotations name what is defined further down

import os
from typing import TYPE_CHECKING, Any, Dict, Iterable, Iterator, List, Literal, Optional, Protocol, Sequence, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:  # optional packages, named in annotations only
    import matplotlib.axes
    import matplotlib.figure
    import pandas

_Path = Union[str, bytes, os.PathLike]
_Unit = Literal["m", "cm", "mm", "in", "ft"]

class _BinaryReadable(Protocol):
    """A binary file object: open(..., 'rb'), io.BytesIO, a zip member."""
    def read(self) -> bytes: ...

__version__: str

class BvhError(ValueError):
    """A file the reader rejects; .args[0] is the library's message, such as
    'Lexing error at line 187.' or 'Invalid motion data size.'; str() is
    'FILE: ' and that message, then the context and hints, a line each."""
    kind: Literal["lexing-error", "invalid-motion-size", "motion-not-initialized"]
    line: Optional[int]
    """The line at fault for lexing errors; None for the others."""
    column: Optional[int]
    """The 1-based byte column on that line of the lexeme at fault; None where
    the reader does not know it, and for the other kinds."""
    offset: Optional[int]
    """The byte offset of that place in the file's raw bytes (before CR LF
    counts as LF); None where column is."""
    filename: Union[str, bytes]
    """The name read, as os.fspath gives it."""
    @property
    def context(self) -> str:
        """The line at fault and a caret under the lexeme there, two lines
        as the tool shows them ('  2 | ROOT Left-Arm' ...); '' where the
        reader did not place the fault. Read from the file when asked for."""
    @property
    def hints(self) -> List[str]:
        """What may mend the file: 'this file reads with tolerant=True
        (unusual-name)', 'the file is empty', 'a BVH file starts with
        HIERARCHY'."""

class BvhOpenError(OSError):
    """A file that cannot be opened (by read) or written (by write): errno,
    strerror and filename as open() sets them; str() is the library's
    message with the system's reason ("Failed to open file:  'x.bvh': No
    such file or directory.", "Cannot write 'x.bvh': Permission denied.").
    Raised as the subclass below that matches errno."""
    message: str
    """The library's message ("Failed to open file:  'x.bvh'.")."""

class BvhFileNotFoundError(BvhOpenError, FileNotFoundError): ...
class BvhIsADirectoryError(BvhOpenError, IsADirectoryError): ...
class BvhNotADirectoryError(BvhOpenError, NotADirectoryError): ...
class BvhPermissionError(BvhOpenError, PermissionError): ...

class ReadWarning:
    """What a tolerant read accepted beyond the strict format."""
    @property
    def kind(self) -> str:
        """The kind's name, such as 'integer-for-decimal' or 'frame-count'."""
    @property
    def line(self) -> int:
        """The line of the kind's first occurrence."""
    @property
    def count(self) -> int:
        """How often it occurred."""

Warning = ReadWarning
"""The former name of ReadWarning; not exported by `from kinetra import *`."""

class Node:
    """A root, joint or end site."""
    @property
    def name(self) -> str:
        """The name; 'End_Site' for end sites."""
    @property
    def id(self) -> int:
        """Serial number from 1 in file order."""
    @property
    def parent_id(self) -> int:
        """The enclosing node's id; -1 for a root."""
    @property
    def tree_index(self) -> int:
        """0-based ordinal of the node's ROOT block."""
    @property
    def offset(self) -> Tuple[float, float, float]:
        """The OFFSET numbers (x, y, z)."""
    @property
    def channels(self) -> Optional[slice]:
        """The node's columns of a frame, as a slice; None for end sites."""
    @property
    def channel_kinds(self) -> List[str]:
        """The keywords of the node's CHANNELS line, such as 'Zrotation'."""
    @property
    def is_end_site(self) -> bool:
        """True for an End Site: a node below another without channels."""
    @property
    def parent(self) -> Optional[Node]:
        """The enclosing node; None for a root."""
    @property
    def children(self) -> List[Node]:
        """The nodes directly below, end sites included, in file order."""

class _Skeleton(TypedDict):
    """The parts of Motion.from_arrays's skeleton (also taken as a sequence
    in this order)."""
    names: Sequence[str]
    parents: Sequence[int]
    offsets: npt.ArrayLike
    channel_kinds: Sequence[Sequence[str]]

class Motion:
    """A read file: the skeleton in closing order and the motion."""
    @property
    def motion(self) -> Optional[npt.NDArray[np.float32]]:
        """float32 array of shape (frames, stride), or None without a MOTION
        section. It owns the reader's buffer (no copy) and outlives the Motion."""
    @motion.setter
    def motion(self, values: npt.ArrayLike) -> None:
        """Replaces the motion by a (frames, stride) array, such as a slice of
        frames, kept as float32; sets frame_count."""
    frame_time: float
    """Seconds per frame; assignable. Stored as float32, as the file's
    reader keeps it: 1 / 30 reads back as 0.03333333507180214."""
    @staticmethod
    def from_arrays(
        skeleton: Union[_Skeleton, Sequence[object]],
        motion: Optional[npt.ArrayLike],
        frame_time: float,
    ) -> "Motion":
        """A Motion from arrays: names, parents (index of each node's parent,
        -1 for roots), offsets (n, 3) and channel_kinds per node (empty for
        end sites); children follow their parents in the order given. motion
        is (frames, channels) float32 with the channels in file order, or None."""
    @property
    def frame_count(self) -> int:
        """Frames; -1 without a MOTION section."""
    @property
    def stride(self) -> int:
        """Values per frame; -1 without a MOTION section."""
    @property
    def nodes(self) -> List[Node]:
        """Every node, each after the nodes below it (closing order)."""
    @property
    def columns(self) -> List[str]:
        """A name per motion column: 'Hips.Xposition', or 'Hips.3' where the
        node's CHANNELS line does not list as many kinds as it counts;
        names that several nodes share get '#' and the node's id
        ('Hand.Zrotation#12'), as the tool's CSV has them."""
    @property
    def warnings(self) -> List[ReadWarning]:
        """Tolerant reads: what was tolerated, in order of first occurrence."""
    @property
    def path(self) -> Optional[Union[str, bytes]]:
        """The name read, as os.fspath gives it; None for a Motion made by
        from_arrays or from_rotations."""
    @property
    def fps(self) -> float:
        """1 / frame_time; 0.0 where the frame time is not positive."""
    @property
    def duration(self) -> float:
        """Seconds: frames x frame_time; 0.0 without a MOTION section."""
    @property
    def roots(self) -> List[Node]:
        """The roots, in file order."""
    def joint(self, name: str) -> Node:
        """The root or joint called `name`; KeyError naming the closest names."""
    def __iter__(self) -> Iterator[Node]:
        """The roots and joints, no end sites, in file order."""
    @property
    def channel_labels(self) -> List[Tuple[str, str]]:
        """(joint, channel) per motion column: ('Hips', 'Xposition'), or
        ('Hips', '3') where no keyword names the channel; names that
        several nodes share get '#' and the node's id."""
    def to_dataframe(self, kind: Literal["channels", "positions"] = "channels") -> "pandas.DataFrame":
        """The motion as a pandas DataFrame (a copy), indexed by time in
        seconds: columns (joint, channel) for kind='channels', (joint, axis)
        of world positions for kind='positions' (names that several joints
        share get '#' and the node's id or the joint's index in file order,
        as the tool's CSV has them). ImportError without pandas."""
    @staticmethod
    def from_dataframe(frame: "pandas.DataFrame", skeleton: "Motion", frame_time: Optional[float] = None) -> "Motion":
        """A Motion of skeleton's joints and channels whose motion is the
        frame's values (float32): the inverse of to_dataframe("channels").
        One column per (joint, channel), in any order, one row per frame;
        frame_time None takes the skeleton's. ValueError names the columns
        missing, not in the skeleton or repeated."""
    def to_gltf(
        self,
        path: _Path,
        skeleton_only: bool = False,
        fps: Optional[float] = None,
        units: Optional[_Unit] = None,
        up: Optional[str] = None,
        add_positions: bool = False,
    ) -> Dict[str, Any]:
        """Writes the motion as glTF 2.0: a .glb, or a .gltf with its .bin
        beside it; metres (units given or guessed), +Y up (up given or
        guessed), resampled to fps where given; no mesh or skin with
        skeleton_only. Its one animation is named after the file the motion
        was read from ("walk" for walk.bvh; "motion" for a motion read from
        no file). Returns what was written ("nodes", "frames",
        "scale", "source_up_axis", "bytes", ...). OSError where the output
        cannot be written, ValueError for what cannot be exported."""
    def __eq__(self, other: object) -> bool:
        """Same path, skeleton, channel kinds, warnings and motion values."""
    # Poses: see Skeleton below for the conventions.
    @property
    def skeleton(self) -> Skeleton:
        """The joints in file order."""
    def world_positions(
        self,
        frames: _Frames = None,
        positions: Literal["replace", "add"] = "replace",
        dtype: npt.DTypeLike = np.float32,
        threads: int = 1,
    ) -> npt.NDArray[np.floating]:
        """(frames, joints, 3); (joints, 3) for an integer frame (numpy's
        integers too; a float is a TypeError). Posed in double with the GIL
        released; threads=0 uses all cores."""
    def rest_positions(self, dtype: npt.DTypeLike = np.float32) -> npt.NDArray[np.floating]:
        """(joints, 3): the rest pose, each joint at its OFFSET, unrotated;
        the one pose of a file without a MOTION section."""
    def world_transforms(
        self,
        frames: _Frames = None,
        positions: Literal["replace", "add"] = "replace",
        dtype: npt.DTypeLike = np.float64,
        threads: int = 1,
    ) -> npt.NDArray[np.floating]:
        """(frames, joints, 4, 4), indexed [..., row, column]."""
    def local_rotations(
        self,
        kind: _RotationKind = "quaternion",
        frames: _Frames = None,
        dtype: npt.DTypeLike = np.float64,
        threads: int = 1,
        order: Optional[_Order] = None,
        continuous: bool = True,
    ) -> npt.NDArray[np.floating]:
        """Each joint's rotation, (frames, joints, ...): unit quaternions (w,
        x, y, z; 4), matrices (3, 3), '6d' (the matrix's first two columns;
        6), 'rotvec' (axis times angle in radians; 3) or 'euler' (degrees in
        `order`, by default each joint's own; continuous along the frames)."""
    # Each joint's world rotation, with local_rotations' arguments and kinds
    # (world quaternions with w >= 0).
    world_rotations = local_rotations
    # Motion edits: each gives a new Motion.
    @staticmethod
    def from_rotations(
        skeleton: Union["Motion", "Skeleton", Tuple[Sequence[str], Sequence[int], npt.ArrayLike], dict],
        rotations: npt.ArrayLike,
        root_positions: Optional[npt.ArrayLike],
        frame_time: float,
        kind: _RotationKind = "quaternion",
        order: Optional[_Order] = None,
        *,
        positions: Optional[npt.ArrayLike] = None,
    ) -> "Motion":
        """A Motion whose joints have the given local rotations (frames,
        joints, ...), with continuous Euler channels in each joint's own
        order or in `order`."""
    def with_rotation_order(self, order: _Order, joints: Optional[Sequence[str]] = None) -> "Motion":
        """The same poses with the rotation channels of `order`."""
    def resample(
        self, *, fps: Optional[float] = None, frame_time: Optional[float] = None, threads: int = 1
    ) -> "Motion":
        """The motion at another rate: slerp of local rotations, positions
        linearly, coinciding frames copied. threads > 1 shares the frames
        among that many threads (0: one per core), the values the same."""
    def cut(self, *, start: Optional[float] = None, end: Optional[float] = None) -> "Motion":
        """The frames whose times lie in [start, end] seconds."""
    def __getitem__(self, frames: slice) -> "Motion":
        """A frame slice; the frame time multiplied by the step."""
    # Pictures: needs matplotlib (python3-matplotlib), else ImportError.
    def plot(
        self,
        frame: int = 0,
        ax: Union[None, "matplotlib.axes.Axes", Sequence["matplotlib.axes.Axes"]] = None,
        views: Union[str, Sequence[Literal["front", "side", "top"]]] = ("front", "side", "top"),
        labels: bool = False,
        up: Optional[str] = None,
    ) -> "matplotlib.figure.Figure":
        """The skeleton at `frame` (negative: from the end; the rest pose
        without a MOTION section) in orthographic views at one scale, as
        `kinetra-bvh render` draws it, stood up by `up` ("z", "-y", ...;
        default the guessed up axis); into `ax` (an Axes, or one per view;
        its figure's title kept) or a new figure, which is returned."""
    # Skeleton edits: each returns a new Motion; refusals raise ValueError.
    def scaled(self, factor: float) -> Motion:
        """Offsets and position channels times `factor` (> 0)."""
    def to_units(self, units: _Unit, source: Optional[_Unit] = None) -> Motion:
        """Scaled from `source` (default the guess) to `units`."""
    def guess_up_axis(self) -> str:
        """The rest pose's up axis as a guess ("y", "-z", ...) or "unknown"."""
    def guess_units(self) -> str:
        """The units in which the rest pose is 1.2-2.2 m tall, or "unknown"."""
    @property
    def rest_height(self) -> float:
        """The rest pose's extent along the guessed up axis."""
    def with_up_axis(self, axis: str, source: Optional[str] = None) -> Motion:
        """Turned rigidly so that `source` (default the guess) points along `axis`."""
    def mirrored(self, axis: str = "x", pairs: Optional[Sequence[Tuple[str, str]]] = None) -> Motion:
        """Reflected across the plane normal to `axis`, left/right names swapped."""
    def subset(
        self,
        keep: Union[str, Sequence[str], None] = None,
        drop: Union[str, Sequence[str], None] = None,
        *,
        threads: int = 1,
    ) -> Motion:
        """The joints matching a glob of `keep` (all where None) and none of `drop`; `threads`
        pose a fold's frames (0: one per core), the result the same whatever the count."""
    def renamed(
        self,
        mapping: Union[Dict[str, str], Sequence[Tuple[str, str]], None] = None,
        strip_prefix: Optional[str] = None,
    ) -> Motion:
        """`strip_prefix` off every name that has it, then `mapping` applied."""
    def in_place(self, up: Optional[str] = None) -> Motion:
        """The roots' ground-plane travel held at frame 0's; heights kept."""
    def grounded(self, up: Optional[str] = None, *, threads: int = 1) -> Motion:
        """The lowest joint over the clip at height 0; `threads` pose the frames (0: one per core)."""
    def at_origin(self, up: Optional[str] = None, *, threads: int = 1) -> Motion:
        """The first frame's root at 0 on the ground plane; `threads` as for grounded."""
    def rebased(self, rest_frame: int = 0, *, threads: int = 1) -> Motion:
        """The rest pose rebased onto `rest_frame`; world positions kept; `threads` as for grounded."""
    # Features of the world positions. The up axis is `up`, else the guess,
    # else "y"; the ground axes (a, b) make (a, b, up) right-handed (up y:
    # z, x; up z: x, y; up x: y, z). The heading is the angle about up from
    # +a to the root's own a axis, turned and laid on the ground, radians,
    # continuous along the frames.
    def velocities(
        self,
        space: Literal["world", "root", "heading"] = "world",
        dtype: npt.DTypeLike = np.float64,
        threads: int = 1,
        up: Optional[str] = None,
    ) -> npt.NDArray[np.floating]:
        """(frames, joints, 3) units per second: central differences inside,
        one-sided at the first and last frames, zeros for one frame; of the
        world, root-relative or heading-aligned positions."""
    def foot_joints(self) -> List[str]:
        """The joints named like feet (foot, toe, ankle, heel in any case), file order."""
    def foot_contacts(
        self,
        joints: Optional[Sequence[Union[str, int]]] = None,
        height: Optional[float] = None,
        speed: Optional[float] = None,
        up: Optional[str] = None,
        threads: int = 1,
    ) -> npt.NDArray[np.bool_]:
        """(frames, feet): at most `height` above the joint's lowest point in
        the clip and at most `speed` units per second; defaults 0.05 and 0.3
        (per second) times rest_height."""
    def root_relative_positions(
        self, heading: bool = False, dtype: npt.DTypeLike = np.float64, threads: int = 1, up: Optional[str] = None
    ) -> npt.NDArray[np.floating]:
        """World positions less the first root's, (frames, joints, 3);
        heading=True turns each frame by minus the root's heading."""
    def root_trajectory(self, up: Optional[str] = None) -> npt.NDArray[np.float64]:
        """(frames, 3): the first root's position along a and b, and its heading."""
    # Notebooks: the tool's HTML player page in an iframe.
    def _repr_html_(self) -> Optional[str]:
        """The player, thinned to one frame in n (with a note saying so)
        beyond 500000 joint positions; None where built without the tool."""
    def show(self) -> Optional[str]:
        """Displays the player through IPython and returns None; without
        IPython, returns its HTML."""

def read(path: Union[_Path, _BinaryReadable], tolerant: bool = False, threads: int = 1) -> Motion:
    """Reads one BVH file; tolerant=True reads the tolerant dialect. A binary
    file object is read to its end and its bytes read as loads reads them,
    labelled by the object's name (None for an io.BytesIO).

    threads > 1 reads the motion of one large file on that many threads
    (0: all cores), to the same result. For many files, read_many, which
    spreads the files over the cores, is the better choice.

    Raises BvhError for a rejected file and a BvhOpenError (FileNotFoundError,
    IsADirectoryError, PermissionError, ...) for one that cannot be opened,
    both with the library's message; ValueError for a name with a NUL."""

def loads(
    data: Union[bytes, bytearray, memoryview], tolerant: bool = False, name: Optional[_Path] = None
) -> Motion:
    """Reads the bytes of a BVH file held in memory, on one thread with the GIL released,
    to the same Motion, warnings and errors as read of a file of those
    bytes; name labels the errors and becomes the Motion's path."""

def read_many(
    paths: Iterable[Union[_Path, _BinaryReadable]],
    tolerant: bool = False,
    threads: int = 0,
    on_error: Literal["return", "raise"] = "return",
    progress: bool = False,
) -> List[Union[Motion, BvhError, BvhOpenError]]:
    """Reads files in parallel (threads=0: all cores, else >= 1), one file per
    thread (for one large file, read with threads= is faster), with the GIL
    released, in the order given. A file that fails gives in its place the
    exception read would raise, or, with on_error='raise', raises it with a
    note naming the file. A lone str, bytes or PathLike is a TypeError. A
    binary file object among the paths is read to its end first and its
    bytes read with the files.
    progress=True shows a bar on stderr (tqdm's where installed) when stderr
    is a terminal, and tqdm.auto's in a Jupyter notebook."""

# glTF 2.0 import (where the module is built with Kinetra_Interchange).

class GltfError(ValueError):
    """A glTF file the import rejects; str() is the library's message, which
    starts with the file's name: "walk.glb: the file has no animation"."""
    kind: str
    """The failure as the library names it: 'not-gltf', 'no-skin',
    'no-animation', 'broken-buffer', 'accessor-out-of-range', 'bad-accessor',
    'bad-animation', 'bad-node-tree', 'non-finite', 'unwritable-name',
    'too-many-frames', 'invalid-option', 'unsupported', ..."""
    filename: Union[str, bytes]

class GltfNotCarriedWarning(UserWarning):
    """What the glTF holds and the BVH motion does not; one warning each."""

def read_gltf(
    path: _Path,
    animation: Union[None, int, str] = None,
    fps: Optional[float] = None,
    *,
    rotation_order: _Order = "ZXY",
    scale: float = 1.0,
    sanitize_names: bool = False,
) -> Motion:
    """One animation of a .gltf or .glb (by index or name; None: the first)
    as a BVH Motion: the first skin's joints (or the animated node subtree),
    rest rotations folded into the offsets so that world positions match,
    sampled at its keyframe times (evenly spaced) or at `fps`, rotations as
    continuous Euler angles in `rotation_order`, lengths times `scale`;
    names as the file has them unless sanitize_names mends them.
    Raises GltfError for a rejected file, OSError for one that cannot be
    opened; warns GltfNotCarriedWarning for what BVH cannot hold."""

# Poses (forward kinematics). A joint's local transform is T(t) @ R with
# R = R(c1) @ R(c2) @ R(c3) for its rotation channels in CHANNELS order
# (degrees, right-handed, column vectors); t is the OFFSET with the position
# channels replacing (positions="replace") or added to (positions="add")
# its components; world = parentWorld @ local. Joints in file order.

_Frames = Union[None, int, slice, Sequence[int], npt.NDArray[np.integer]]
_RotationKind = Literal["quaternion", "matrix", "6d", "rotvec", "euler"]
_Order = Literal["XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"]

def convert_rotations(
    values: npt.ArrayLike,
    source: _RotationKind,
    target: _RotationKind,
    order: Union[None, _Order, Tuple[_Order, _Order]] = None,
    *,
    continuous: bool = False,
    dtype: npt.DTypeLike = np.float64,
    threads: int = 0,
) -> npt.NDArray[np.floating]:
    """Rotations (..., <source shape>) as (..., <target shape>); `order` for
    Euler angles (a (source, target) pair from Euler to Euler); continuous
    Euler angles along the first axis with continuous=True. Large arrays
    are shared among `threads` threads (0: one per core), the numbers the
    same whatever their number."""

def concatenate(motions: Iterable[Motion], continue_root: bool = False) -> Motion:
    """The Motions one after another; they must share a skeleton and a
    frame time. continue_root=True places each clip's root where the
    previous clip's ended."""

class Skeleton:
    """The joints of a Motion in file order (each parent before its children)."""
    @property
    def names(self) -> List[str]:
        """Joint names; 'End_Site' for end sites."""
    @property
    def labels(self) -> List[str]:
        """Names for tables: the name, or '<parent name>_End' for end sites."""
    @property
    def parents(self) -> npt.NDArray[np.int32]:
        """Each joint's parent index; -1 for roots."""
    @property
    def offsets(self) -> npt.NDArray[np.float64]:
        """(joints, 3): the OFFSET numbers."""
    @property
    def end_sites(self) -> npt.NDArray[np.bool_]:
        """True for end sites."""
    def __len__(self) -> int: ...

# Writing.

def write(
    path: _Path,
    motion: Motion,
    *,
    crlf: bool = False,
    indent: str = "\t",
    sanitize_names: bool = False,
    add_end_sites: bool = False,
    threads: int = 1,
) -> List[Tuple[int, str, str]]:
    """Writes a strict BVH file, replacing path at once when complete; a read
    gives every float back bit for bit. threads > 1 formats the motion lines
    of a large record on that many threads (0: one per core), the file the
    same. Returns the renames sanitize_names
    made as (node index, old name, new name), the index into motion.nodes
    (closing order, each node after the nodes below it). Raises ValueError for what
    cannot be written (NaN, a name that is no identifier) and BvhOpenError
    (the OSError matching errno, with filename) for the system's refusals,
    leaving the file as it was."""
