"""Motion.plot: the skeleton of one frame in orthographic views, drawn with
matplotlib as `kinetra-bvh render` draws its SVG sheet. matplotlib is an
optional dependency, imported only when a plot is asked for."""
import math
import operator
import os

from . import _kinetra
from ._kinetra import Motion

VIEW_AXES = {
    # view: (plane x, plane y) as (axis, sign) of the file's coordinates, Y up
    "front": ((0, 1), (1, 1)),   # looking along -Z
    "side": ((2, -1), (1, 1)),   # looking along -X
    "top": ((0, 1), (2, -1)),    # looking down along -Y, -Z up the page
}
SIDE_COLOURS = {"centre": "#4a4a4a", "left": "#1f6fd1", "right": "#d1391f"}


SEPARATORS = "_.-: "


def side_letter(label, letter):
    """`letter` ("L" or "R", either case) as a prefix before a separator
    ("L_Knee", "r.hip") or as a suffix after one ("hand.L", "Eye_R")."""
    letters = (letter, letter.lower())
    return len(label) >= 2 and ((label[0] in letters and label[1] in SEPARATORS) or
                                (label[-1] in letters and label[-2] in SEPARATORS))


def body_side(label, labels=()):
    """"left", "right" or "centre" by name: Left/left/LEFT (Right/...)
    anywhere, an L or R (either case) before or after a separator
    (L_Knee, r.hip, hand.L, Eye_R), and ASF's l/r prefixes (lfemur,
    rfemur) where `labels` holds the partner. A name that says both
    sides is centre."""
    left = "Left" in label or "left" in label or "LEFT" in label or side_letter(label, "L")
    right = "Right" in label or "right" in label or "RIGHT" in label or side_letter(label, "R")
    if not (left or right) and len(label) > 1 and label[0] in "lr" and "a" <= label[1] <= "z":
        partner = ("r" if label[0] == "l" else "l") + label[1:]
        if partner in labels:
            left, right = label[0] == "l", label[0] == "r"
    if left == right:
        return "centre"
    return "left" if left else "right"


def body_sides(labels, parents, end_sites):
    """Every joint's side, in file order: body_side of its label among all
    the labels, and an end site whose name says nothing (Eye_L_End) on its
    joint's side. The tool's pictures and player colour bones the same way."""
    labels = list(labels)
    label_set = set(labels)
    sides = []
    for label, parent, end_site in zip(labels, parents, end_sites):
        side = body_side(label, label_set)
        if side == "centre" and end_site and 0 <= parent < len(sides):
            side = sides[parent]
        sides.append(side)
    return sides


def ground_height(low, high):
    height = high - low
    return 0.0 if low - height <= 0.0 <= high + height else low


def on_plane(view, point):
    (ax, sx), (ay, sy) = VIEW_AXES[view]
    return sx * point[ax], sy * point[ay]


def plot(motion, frame=0, ax=None, views=("front", "side", "top"), labels=False, up=None):
    """The skeleton at `frame` in orthographic views (stood up by `up`, an
    axis such as "z" or "-y", default the guessed up axis, else Y; front
    looks along -Z, side along -X, top down along -Y of the stood-up
    figure), all at one scale, as
    `kinetra-bvh render` draws it: bones coloured by body side, roots and end
    sites marked, names with labels=True. `frame` counts from the end where
    negative; a file without a MOTION section is drawn in its rest pose.
    `views` is a sequence of "front", "side", "top" or a comma-separated
    string; `ax` an Axes, or one per view, to draw into (its figure's title
    left as it is), else a new figure, captioned with the file and frame.
    Returns the matplotlib Figure. Raises
    ImportError, saying so, where matplotlib is missing."""
    try:
        import matplotlib.pyplot as pyplot
    except ImportError as missing:
        raise ImportError("Motion.plot needs matplotlib, which is not installed "
                          "(on Debian: apt-get install python3-matplotlib)") from missing
    import numpy

    if isinstance(views, str):
        views = [v for v in views.split(",")]
    views = list(views)
    for view in views:
        if view not in VIEW_AXES:
            raise ValueError("unknown view %r (views are front, side, top)" % (view,))
    if not views:
        raise ValueError("no view given (views are front, side, top)")

    skeleton = motion.skeleton
    joint_labels = list(skeleton.labels)
    parents = [int(p) for p in skeleton.parents]
    end_sites = [bool(e) for e in skeleton.end_sites]
    sides = body_sides(joint_labels, parents, end_sites)
    if isinstance(frame, bool):
        raise TypeError("frame must be an int, not bool")
    try:
        frame = operator.index(frame)  # numpy's integers too
    except TypeError:
        raise TypeError("frame must be an int, not %s" % type(frame).__name__) from None
    # A file without a MOTION section is drawn in its rest pose, as its one frame.
    rest = motion.motion is None
    frame_count = 1 if rest else motion.frame_count
    if frame < 0:
        frame += frame_count  # from the end, as world_positions(frames=-1)
    if not 0 <= frame < frame_count:
        raise IndexError("frame %d is outside the file's frames 0-%d" % (frame, frame_count - 1))
    if rest:
        positions = numpy.asarray(motion.rest_positions(), dtype=float)
    else:
        positions = numpy.asarray(motion.world_positions(frames=[frame]), dtype=float)[0]
    if up is None:
        up = motion.guess_up_axis()
        up = "y" if up == "unknown" else up
    turn = numpy.array(_kinetra._up_axis_rotation(up, "y"), dtype=float).reshape(3, 3)
    positions = positions @ turn.T
    finite = numpy.all(numpy.isfinite(positions), axis=1)

    own_figure = ax is None
    if own_figure:
        figure, axes = pyplot.subplots(1, len(views), figsize=(3.2 * len(views), 3.8), squeeze=False,
                                       layout="constrained")
        axes = list(axes[0])
    else:
        axes = list(ax) if isinstance(ax, (list, tuple, numpy.ndarray)) else [ax]
        if len(axes) != len(views):
            raise ValueError("ax must give one Axes per view: %d for %d views" % (len(axes), len(views)))
        figure = axes[0].figure

    heights = positions[finite, 1]
    ground = ground_height(float(heights.min()), float(heights.max())) if heights.size else 0.0
    # One scale for every panel: each shows a square of the same side.
    planes = {view: numpy.array([on_plane(view, p) for p in positions[finite]]).reshape(-1, 2) for view in views}
    span = 0.0
    for view, points in planes.items():
        if points.size:
            low, high = points.min(axis=0), points.max(axis=0)
            if view != "top":
                low[1], high[1] = min(low[1], ground), max(high[1], ground)
            span = max(span, float((high - low).max()))
    span = span * 1.1 or 1.0

    for view, axis in zip(views, axes):
        points = planes[view]
        centre = (points.min(axis=0) + points.max(axis=0)) / 2 if points.size else numpy.zeros(2)
        if view != "top" and points.size:
            centre[1] = (min(points[:, 1].min(), ground) + max(points[:, 1].max(), ground)) / 2
        axis.set_xlim(centre[0] - span / 2, centre[0] + span / 2)
        axis.set_ylim(centre[1] - span / 2, centre[1] + span / 2)
        axis.set_aspect("equal", adjustable="box")
        axis.set_title(view)
        # Ticks mark the top view's grid; no panel shows numbers.
        axis.tick_params(labelbottom=False, labelleft=False, length=0)
        if view == "top":
            axis.grid(True, color="#e0e0dc")
        else:
            axis.set_xticks([])
            axis.set_yticks([])
            axis.axhline(ground, color="#8c7b5a", linewidth=1.5)
        for joint, parent in enumerate(parents):
            if parent < 0 or not (finite[joint] and finite[parent]):
                continue
            (x0, y0), (x1, y1) = on_plane(view, positions[parent]), on_plane(view, positions[joint])
            colour = SIDE_COLOURS[sides[joint]]
            axis.plot([x0, x1], [y0, y1], color=colour, linewidth=2.5,
                      solid_capstyle="round", gid="bone-%d" % joint)
        for joint, parent in enumerate(parents):
            if not finite[joint]:
                continue
            x, y = on_plane(view, positions[joint])
            if parent < 0:  # over the joints that share its place
                axis.plot([x], [y], "o", markersize=8, markerfacecolor="#f0b400", markeredgecolor="#222222",
                          zorder=3)
            elif end_sites[joint]:
                axis.plot([x], [y], "o", markersize=4, markerfacecolor="none", markeredgecolor="#222222")
            else:
                axis.plot([x], [y], "o", markersize=5, markerfacecolor="#ffffff", markeredgecolor="#222222")
            if labels and not end_sites[joint]:
                axis.annotate(joint_labels[joint], (x, y), xytext=(4, 3), textcoords="offset points", fontsize=7)

    # The caption titles a figure of its own; the caller's figure keeps its title.
    if own_figure:
        frame_time = motion.frame_time if math.isfinite(motion.frame_time) else 0.0
        path = getattr(motion, "path", None)
        if rest:
            caption = "rest pose (no MOTION section)"
        else:
            caption = "frame %d \u00b7 %.3f s \u00b7 %d frame%s" % (frame, frame * frame_time, frame_count,
                                                                 "" if frame_count == 1 else "s")
        figure.suptitle((os.path.basename(os.fsdecode(path)) + " \u00b7 " if path else "") + caption, fontsize=10)
    return figure


Motion.plot = plot
