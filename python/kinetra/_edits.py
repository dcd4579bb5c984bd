"""Motion edits in Python's terms: frame slices, motions from rotations and
joins, added to kinetra.Motion."""
import numpy as np

from ._kinetra import Motion, Skeleton, _concatenate
from ._kinetra import _from_rotations as _native_from_rotations


def _getitem(self, frames):
    """m[10:50], m[::2]: a new Motion of the frames of a slice (steps of 1 or
    more), the frame time multiplied by the step."""
    if not isinstance(frames, slice):
        raise TypeError(f"Motion indices must be slices of frames, not {type(frames).__name__}")
    count = self.motion.shape[0] if self.motion is not None else 0
    begin, end, step = frames.indices(count)
    if step < 1:
        raise ValueError("a frame slice needs a step of 1 or more")
    return self._cut_frames(begin, max(begin, end), step)


def _from_rotations(skeleton, rotations, root_positions, frame_time, kind="quaternion", order=None, *,
                    positions=None):
    """A Motion whose joints have the given local rotations.

    skeleton: a Motion (its joints, offsets and channel lists), its
    .skeleton, or a dict / sequence of names, parents (-1 for roots) and
    offsets (joints, 3), end sites named 'End Site' or 'End_Site'.
    rotations: (frames, joints, ...) of `kind` ('quaternion', 'matrix', '6d',
    'rotvec', 'euler'), one per joint in file order, end sites included (not
    read). root_positions: (frames, roots, 3), or (frames, 3) for one root;
    None keeps each root at its OFFSET. positions: (frames, n, 3) for the n
    other joints with position channels, in file order. order: None writes
    each joint's own rotation order (and reads Euler angles in it); one of
    the six orders writes (and reads) all joints in that order. Every joint
    gets three rotation channels, continuous from frame to frame."""
    if isinstance(skeleton, Motion):
        return _from_rotations_native(skeleton, None, None, None, rotations, root_positions, frame_time, kind,
                                      order, positions)
    if isinstance(skeleton, Skeleton):
        names = ["End Site" if end else name for name, end in zip(skeleton.names, skeleton.end_sites)]
        parents, offsets = skeleton.parents, skeleton.offsets
    elif isinstance(skeleton, dict):
        names, parents, offsets = skeleton["names"], skeleton["parents"], skeleton["offsets"]
    else:
        names, parents, offsets = skeleton
    return _from_rotations_native(None, list(names), [int(p) for p in parents],
                                  np.asarray(offsets, dtype=np.float64).reshape(-1, 3), rotations, root_positions,
                                  frame_time, kind, order, positions)


def _from_rotations_native(motion, names, parents, offsets, rotations, root_positions, frame_time, kind, order,
                           positions):
    return _native_from_rotations(motion, names, parents, offsets, np.asarray(rotations), root_positions, float(frame_time),
                           kind, order, positions)


def concatenate(motions, continue_root=False):
    """One Motion of the given Motions one after another. They must share a
    skeleton (names, parents, offsets, channel lists) and a frame time;
    ValueError names the first difference. continue_root=True moves each
    clip's root so that its first frame stands where the previous clip's
    last frame left it."""
    return _concatenate(list(motions), bool(continue_root))


Motion.__getitem__ = _getitem
Motion.from_rotations = staticmethod(_from_rotations)
