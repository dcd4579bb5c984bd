"""Skeleton edits as Motion methods: units, up axis, mirror, joint subsets
and names, root motion and the rest pose. Each returns a new Motion; the
original is left as it was. Refusals (an unknown axis or unit, a glob that
matches nothing, a root to drop, no left/right pairs, a rest frame outside
the clip) raise ValueError saying why."""
import warnings

from . import _kinetra
from ._kinetra import Motion


def _names(value):
    if value is None:
        return []
    return [value] if isinstance(value, str) else list(value)


def _scaled(self, factor):
    """Offsets and position channels times `factor` (> 0): every world
    position `factor` times the original."""
    return _kinetra._scaled(self, float(factor))


def _to_units(self, units, source=None):
    """Scaled from `source` ("m", "cm", "mm", "in", "ft"; default the
    guess, refused where it is unknown) to `units`."""
    return _kinetra._to_units(self, units, source)


def _guess_up_axis(self):
    """The rest pose's up axis as a guess: "y", "-z", ... or "unknown"."""
    return _kinetra._guess(self)[0]


def _guess_units(self):
    """The units in which the rest pose stands 1.2 m to 2.2 m tall, as a
    guess: "m", "cm", "mm", "in", "ft" or "unknown"."""
    return _kinetra._guess(self)[2]


def _rest_height(self):
    return _kinetra._guess(self)[1]


def _with_up_axis(self, axis, source=None):
    """The figure turned rigidly (a right-handed quarter or half turn) so
    that `source` (default: the guess) points along `axis` ("y", "z", "-y",
    ...): offsets, positions and rotations together, every world position
    the turned original."""
    return _kinetra._with_up_axis(self, axis, source)


def _mirrored(self, axis="x", pairs=None):
    """Left and right swapped: the figure reflected across the plane normal
    to `axis` and each pair's names exchanged (pairs found by name, and
    `pairs` as (name, name) besides), so that each joint stands where its
    partner's reflection stood."""
    motion, _ = _kinetra._mirrored(self, axis, [tuple(p) for p in (pairs or [])])
    return motion


def _subset(self, keep=None, drop=None, *, threads=1):
    """The joints matching a glob of `keep` (all where None) and none of
    `drop`. A joint dropped with all below it leaves the rest in place; one
    dropped above a kept joint is folded into its children (world rotations
    exact; a warning gives the largest change of a world position).
    `threads` pose the frames of a fold (0: one per core); the result is
    the same whatever the count."""
    motion, _, folded, change = _kinetra._subset(self, _names(keep), _names(drop), threads)
    if folded:
        warnings.warn("folded %s into their children: world positions move by up to %g"
                      % (", ".join(folded), change), stacklevel=2)
    return motion


def _renamed(self, mapping=None, strip_prefix=None):
    """`strip_prefix` taken off every name that starts with it, then each
    old name of `mapping` (a dict or (old, new) pairs) renamed."""
    items = mapping.items() if isinstance(mapping, dict) else (mapping or [])
    return _kinetra._renamed(self, [tuple(item) for item in items], strip_prefix or "")


def _in_place(self, up=None):
    """The roots' travel on the ground plane taken out (held at frame 0's),
    heights kept; `up` default the guess."""
    return _kinetra._in_place(self, up)


def _grounded(self, up=None, *, threads=1):
    """Shifted along the up axis so that the lowest joint over the clip is
    at height 0. `threads` pose the frames (0: one per core); the result is
    the same whatever the count."""
    return _kinetra._grounded(self, up, threads)


def _at_origin(self, up=None, *, threads=1):
    """Shifted on the ground plane so that the first frame's root is at 0.
    `threads` as for grounded."""
    return _kinetra._at_origin(self, up, threads)


def _rebased(self, rest_frame=0, *, threads=1):
    """The rest pose rebased onto `rest_frame`: its local rotations become
    zero and the offsets those of its pose, while every world position of
    every frame stays. `threads` as for grounded."""
    return _kinetra._rebased(self, int(rest_frame), threads)


Motion.scaled = _scaled
Motion.to_units = _to_units
Motion.guess_up_axis = _guess_up_axis
Motion.guess_units = _guess_units
Motion.rest_height = property(_rest_height, doc="The rest pose's extent along the guessed up axis "
                                                "(the largest extent where it is unknown).")
Motion.with_up_axis = _with_up_axis
Motion.mirrored = _mirrored
Motion.subset = _subset
Motion.renamed = _renamed
Motion.in_place = _in_place
Motion.grounded = _grounded
Motion.at_origin = _at_origin
Motion.rebased = _rebased
