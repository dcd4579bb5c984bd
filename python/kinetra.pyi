"""Reads BVH motion-capture files: the skeleton and the motion as a numpy array."""
import os
from typing import Iterable, List, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike]

class BvhError(ValueError):
    """A file the reader rejects; str() is the library's message, such as
    'Lexing error at line 187.' or 'Invalid motion data size.'."""

class Warning:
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

class Motion:
    """A read file: the skeleton in closing order and the motion."""
    @property
    def motion(self) -> Optional[npt.NDArray[np.float32]]:
        """float32 array of shape (frames, stride), or None without a MOTION
        section. It owns the reader's buffer (no copy) and outlives the Motion."""
    @property
    def frame_time(self) -> float:
        """Seconds per frame."""
    @property
    def frame_count(self) -> int:
        """Frames; -1 without a MOTION section."""
    @property
    def stride(self) -> int:
        """Values per frame; -1 without a MOTION section."""
    @property
    def nodes(self) -> List[Node]:
        """Every node, each after the nodes below it."""
    @property
    def columns(self) -> List[str]:
        """A name per motion column: 'Hips.Xposition', or 'Hips.3' where the
        node's CHANNELS line does not list as many kinds as it counts."""
    @property
    def warnings(self) -> List[Warning]:
        """Tolerant reads: what was tolerated, in order of first occurrence."""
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
        """(frames, joints, 3); (joints, 3) for an integer frame. Posed in
        double with the GIL released; threads=0 uses all cores."""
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
        kind: Literal["quaternion", "matrix"] = "quaternion",
        frames: _Frames = None,
        dtype: npt.DTypeLike = np.float64,
        threads: int = 1,
    ) -> npt.NDArray[np.floating]:
        """Unit quaternions (w, x, y, z), (frames, joints, 4), or matrices,
        (frames, joints, 3, 3)."""

def read(path: _Path, tolerant: bool = False) -> Motion:
    """Reads one BVH file; tolerant=True reads the tolerant dialect.

    Raises BvhError for a rejected file and OSError for one that cannot be
    opened, both with the library's message."""

def read_many(
    paths: Iterable[_Path],
    tolerant: bool = False,
    threads: int = 0,
    on_error: Literal["return", "raise"] = "return",
) -> List[Union[Motion, BvhError, OSError]]:
    """Reads files in parallel (threads=0: all cores) with the GIL released,
    in the order given. A file that fails gives in its place the exception
    read would raise, or, with on_error='raise', raises it."""

# Poses (forward kinematics). A joint's local transform is T(t) @ R with
# R = R(c1) @ R(c2) @ R(c3) for its rotation channels in CHANNELS order
# (degrees, right-handed, column vectors); t is the OFFSET with the position
# channels replacing (positions="replace") or added to (positions="add")
# its components; world = parentWorld @ local. Joints in file order.

_Frames = Union[None, int, slice, Sequence[int], npt.NDArray[np.integer]]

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
