"""The Motion in a notebook: the tool's self-contained HTML player inline,
as Motion._repr_html_ and Motion.show."""
import html
import os

import numpy as np

from . import _kinetra
from ._dataframes import with_motion
from ._kinetra import Motion

# The most positions (frames x joints) the inline page embeds: about 6 MB of
# floats before packing. A longer clip is shown thinned to every n-th frame.
PLAYER_POSITION_LIMIT = 500_000
_PLAYER_HEIGHT = 480  # pixels of the frame the page plays in


def _rest_positions(motion):
    """The rest pose, (1, joints, 3): every channel at 0, as the tool
    draws a file without motion."""
    channels = len(motion.channel_labels)
    return with_motion(motion, np.zeros((1, channels), dtype=np.float32), 0.0).world_positions(dtype=np.float32)


def _name(motion):
    if motion.path is None:
        return "(motion)"
    return os.path.basename(os.fsdecode(motion.path))


def _thinned(motion, limit):
    """(positions, frame time, step, frames): the stood-up figure's
    positions of every `step`-th frame, so that at most `limit` joint
    positions are embedded."""
    up = motion.guess_up_axis()
    if up not in ("y", "unknown"):
        motion = motion.with_up_axis("y", source=up)  # drawn with +Y up, as the tool draws it
    joints = len(motion.skeleton)
    if motion.motion is None or motion.frame_count <= 0:
        return _rest_positions(motion), 0.0, 1, 0
    frames = motion.frame_count
    step = max(1, -(-frames * joints // max(int(limit), joints)))
    shown = motion[::step] if step > 1 else motion  # its frame time step times the file's
    return shown.world_positions(dtype=np.float32), shown.frame_time, step, frames


def player_page(motion, limit=None):
    """The player page of `motion` as a str, and the note on its thinning
    (empty where every frame is in it); limit: the most joint positions
    embedded (None: PLAYER_POSITION_LIMIT)."""
    limit = PLAYER_POSITION_LIMIT if limit is None else limit
    if not hasattr(_kinetra, "_player_page"):
        raise RuntimeError("this kinetra was built without the tool, whose HTML player the notebook view is")
    positions, frame_time, step, frames = _thinned(motion, limit)
    skeleton = motion.skeleton
    page = _kinetra._player_page(list(skeleton.labels), [int(p) for p in skeleton.parents],
                                 [bool(e) for e in skeleton.end_sites], positions, float(frame_time),
                                 _name(motion)).decode("utf-8")
    note = ""
    if step > 1:
        note = (f"One frame in {step} shown ({len(positions)} of {frames} frames, at {1 / frame_time:g} fps) "
                f"to keep the page small.")
    return page, note


def _repr_html(self):
    """The HTML player of the motion for a notebook: the tool's page in an
    iframe (srcdoc), with a note under it where the frames are thinned."""
    try:
        page, note = player_page(self)
    except RuntimeError:
        return None  # the notebook shows the text form instead
    frame = (f'<iframe srcdoc="{html.escape(page, quote=True)}" sandbox="allow-scripts" '
             f'style="width: 100%; height: {_PLAYER_HEIGHT}px; border: 0"></iframe>')
    if note:
        frame += f'\n<p class="kinetra-player-note">{html.escape(note)}</p>'
    return frame


def _show(self):
    """Shows the player in a notebook (IPython's display) and returns None;
    without IPython, returns the HTML that would be shown."""
    markup = _repr_html(self)
    if markup is None:
        player_page(self)  # raises, saying why there is no player
    try:
        from IPython.display import HTML, display
    except ImportError:
        return markup
    display(HTML(markup))
    return None


Motion._repr_html_ = _repr_html
Motion.show = _show
