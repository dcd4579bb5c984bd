"""Features of the world positions that motion-learning models take as
input, vectorised in numpy and added to kinetra.Motion: velocities, foot
contacts, root-relative positions and the root's trajectory on the ground.

Conventions. Positions are the world positions of world_positions (every
joint of the skeleton in file order, end sites included, in the file's
units). The up axis is the `up` given ("y", "-z", ...), else
guess_up_axis(), else "y" where the guess is "unknown". The ground plane is
spanned by two axes a and b that make (a, b, up) right-handed: for up "y"
a = z and b = x, for "z" a = x and b = y, for "x" a = y and b = z (b
reversed for a downward up such as "-y"). The heading is the angle about
the up axis, counter-clockwise seen from above, from a to the root's own a
axis turned by its world rotation and laid on the ground: 0 where the root
faces +a (a BVH figure with up "y" faces +z at rest), in radians,
continuous along the frames (no jumps of a turn)."""
import re

import numpy as np

from . import _kinetra
from ._kinetra import Motion

_AXES = "xyz"

# Joint names taken for feet where foot_contacts is given none: the
# usual Foot, Toe(s), ToeBase, Ankle and Heel, and the ASF skeletons'
# lfoot / ltoes.
_FOOT_PATTERN = re.compile(r"foot|toe|ankle|heel", re.IGNORECASE)

# Default thresholds of foot_contacts, as fractions of the skeleton's size
# (its rest height): at most this high above the joint's lowest point ...
_CONTACT_HEIGHT = 0.05
# ... and at most this fast, per second.
_CONTACT_SPEED = 0.3


def _up(motion, up, guess=None):
    """(up axis index, sign, a index, b index, b sign) of `up` or the guess
    (`guess`: the up axis guessed already)."""
    if up is None:
        up = _kinetra._guess(motion)[0] if guess is None else guess
        if up == "unknown":
            up = "y"
    text = str(up).lower()
    sign = -1.0 if text.startswith("-") else 1.0
    text = text.lstrip("+-")
    if text not in ("x", "y", "z"):
        raise ValueError(f"up must be 'x', 'y', 'z', '-x', '-y' or '-z', not {up!r}")
    axis = _AXES.index(text)
    a = (axis + 1) % 3  # y: z, z: x, x: y
    b = (a + 1) % 3  # so that a x b is the axis
    return axis, sign, a, b, sign


def _positions(motion, threads, dtype=np.float64):
    if motion.motion is None:
        raise ValueError("a Motion without a MOTION section has no frames to take features of")
    return motion.world_positions(dtype=dtype, threads=threads)


# Frames of differences taken at a time: a block's rows stay in the cache
# between the copy, the subtraction and the scaling (about 256 KB of float64).
_BLOCK_VALUES = 32768


def _differences(positions, frame_time):
    """Units per second along the first axis, in place of `positions`
    (which it returns): central differences inside, one-sided at the first
    and last frames; zeros for one frame. No second array as large: each
    block of frames is copied first, with the row before it as it was."""
    frames = len(positions)
    if frames < 2:
        positions[...] = 0
        return positions
    first = (positions[1] - positions[0]) / frame_time
    last = (positions[-1] - positions[-2]) / frame_time
    scale = positions.dtype.type(0.5 / frame_time)
    block = max(1, _BLOCK_VALUES // max(1, positions[0].size))
    before = positions[0].copy()
    for start in range(1, frames - 1, block):
        end = min(start + block, frames - 1)
        rows = positions[start - 1:end + 1].copy()  # rows start-1 .. end as they were
        rows[0] = before
        before = rows[-2].copy()
        np.subtract(rows[2:], rows[:-2], out=positions[start:end])
        positions[start:end] *= scale
    positions[0] = first
    positions[-1] = last
    return positions


def _check_frame_time(motion):
    if not motion.frame_time > 0:
        raise ValueError(f"velocities need a positive frame time, not {motion.frame_time}")
    return motion.frame_time


def _velocities(self, space="world", dtype=np.float64, threads=1, up=None):
    """Each joint's velocity in units per second, (frames, joints, 3), joints
    as in world_positions: finite differences of the positions, central
    ((p[f+1] - p[f-1]) / (2 frame_time)) inside and one-sided at the first
    and last frame; zeros for a clip of one frame.

    space="world": of the world positions; "root": of the root-relative
    positions (root_relative_positions()); "heading": of the root-relative
    positions turned to the root's heading (root_relative_positions(
    heading=True)). dtype: float64 or float32 (also of the positions the
    differences are taken of); threads: the posing's threads (0: all
    cores). ValueError without frames or for a frame time that is not
    positive."""
    if self.motion is None:
        _positions(self, threads)  # the error of a Motion without frames
    frame_time = _check_frame_time(self)
    if space == "world":
        positions = _positions(self, threads, dtype)
    elif space in ("root", "heading"):
        positions = _root_relative(self, space == "heading", dtype, threads, up)
    else:
        raise ValueError(f"space must be 'world', 'root' or 'heading', not {space!r}")
    return _differences(positions, frame_time)


def _joint_indices(motion, joints):
    """The indices into world_positions' joints of the names `joints`
    (names or labels, such as 'LeftToe_End'), and the labels."""
    skeleton = motion.skeleton
    names, labels = skeleton.names, skeleton.labels
    indices = []
    for joint in joints:
        if isinstance(joint, (int, np.integer)) and not isinstance(joint, bool):
            if not 0 <= joint < len(labels):
                raise IndexError(f"joint index {joint} is not below {len(labels)}")
            indices.append(int(joint))
            continue
        found = [i for i, label in enumerate(labels) if label == joint]
        found = found or [i for i, name in enumerate(names) if name == joint and not skeleton.end_sites[i]]
        if not found:
            raise KeyError(f"no joint {joint!r} in {motion.path!r}")
        indices.append(found[0])
    return indices


def _foot_joints(self):
    """The joints foot_contacts takes by default, by name: those whose name
    holds 'foot', 'toe', 'ankle' or 'heel' in any case (LeftFoot, RightToeBase,
    l_ankle, the ASF lfoot and ltoes, ...), end sites left out, in file order."""
    skeleton = self.skeleton
    return [name for name, end in zip(skeleton.names, skeleton.end_sites) if not end and _FOOT_PATTERN.search(name)]


def _size(height):
    return height if height > 0 else 1.0


def _foot_contacts(self, joints=None, height=None, speed=None, up=None, threads=1):
    """Whether each foot joint touches the ground, (frames, feet) booleans,
    the feet in the order of `joints` (names, labels such as 'LeftToe_End',
    or indices into world_positions' joints; default foot_joints()).

    A joint is in contact in a frame when it is at most `height` above its
    own lowest point in the clip, along the up axis (see the module's
    conventions), and its speed (the length of its velocities() row) is at
    most `speed`, units per second. Defaults, relative to the skeleton's
    size, its rest_height (1.0 where that is 0): height = 0.05 x
    rest_height, speed = 0.3 x rest_height per second (8.5 cm and 0.51 m/s
    for a figure of 1.7 m). ValueError where no joint is named like a foot
    and none is given."""
    if joints is None:
        joints = _foot_joints(self)
        if not joints:
            raise ValueError("no joint is named like a foot (foot, toe, ankle, heel): give joints=")
    indices = _joint_indices(self, list(joints))
    # The guess (up axis, rest height) once, and only where it is needed.
    guess = _kinetra._guess(self) if up is None or height is None or speed is None else (None, 0.0)
    axis, sign, _, _, _ = _up(self, up, guess[0])
    frame_time = _check_frame_time(self)
    size = _size(guess[1])
    height = _CONTACT_HEIGHT * size if height is None else float(height)
    speed = _CONTACT_SPEED * size if speed is None else float(speed)
    positions = _positions(self, threads)[:, indices]  # a copy, differenced in place below
    heights = sign * positions[..., axis]
    if len(heights):
        heights -= heights.min(axis=0)
    moving = _differences(positions, frame_time)
    speeds_squared = np.einsum("fjk,fjk->fj", moving, moving)
    return (heights <= height) & (speeds_squared <= speed * speed)


def _root_rotations(motion):
    """The first root's world rotation matrices, (frames, 3, 3), posed of
    the root alone."""
    alone = motion
    if len(motion.skeleton) > 1:
        try:
            alone = motion.subset(keep=[motion.roots[0].name])
        except ValueError:
            pass  # a name the subset cannot tell apart: every joint posed
    return alone.world_transforms(dtype=np.float64)[:, 0, :3, :3]


def _heading_and_ground(motion, up):
    axis, sign, a, b, b_sign = _up(motion, up)
    rotations = _root_rotations(motion)
    # The root's a axis, turned: column a of each rotation matrix.
    forward = rotations[:, :, a]
    heading = np.unwrap(np.arctan2(b_sign * forward[:, b], forward[:, a])) if len(forward) else np.empty(0)
    return heading, (axis, sign, a, b, b_sign)


def _root_trajectory(self, up=None):
    """The first root's path on the ground, (frames, 3) float64: its world
    position along the ground axes a and b and its heading in radians (see
    the module's conventions: for up "y", columns z, x and the angle about
    +y from +z). The heading follows the root's rotation, continuous along
    the frames (it may pass pi)."""
    heading, (axis, sign, a, b, b_sign) = _heading_and_ground(self, up)
    root = _positions(self, 1)[:, 0]
    return np.stack([root[:, a], b_sign * root[:, b], heading], axis=1)


def _root_relative(motion, heading, dtype, threads, up):
    positions = _positions(motion, threads, dtype)
    relative = positions - positions[:, :1]
    if not heading:
        return relative
    angle, (axis, sign, a, b, b_sign) = _heading_and_ground(motion, up)
    cos, sin = np.cos(angle)[:, None].astype(dtype), np.sin(angle)[:, None].astype(dtype)
    along_a, along_b = relative[..., a].copy(), b_sign * relative[..., b]
    # Turned by -heading about up: the root faces +a in every frame.
    relative[..., a] = cos * along_a + sin * along_b
    relative[..., b] = b_sign * (cos * along_b - sin * along_a)
    return relative


def _root_relative_positions(self, heading=False, dtype=np.float64, threads=1, up=None):
    """The world positions less the first root's in the same frame,
    (frames, joints, 3); heading=True also turns each frame about the up
    axis by minus the root's heading (see root_trajectory), so that the
    root faces +a (+z for up "y") in every frame, as a model sees a pose
    wherever and whichever way the figure walks."""
    return _root_relative(self, heading, dtype, threads, up)


Motion.velocities = _velocities
Motion.foot_joints = _foot_joints
Motion.foot_contacts = _foot_contacts
Motion.root_trajectory = _root_trajectory
Motion.root_relative_positions = _root_relative_positions
