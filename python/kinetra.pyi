"""Reads BVH motion-capture files: the skeleton and the motion as a numpy array."""
import os
from typing import Iterable, List, Literal, Optional, Tuple, Union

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
