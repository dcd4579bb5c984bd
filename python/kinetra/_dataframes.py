"""Motion.from_dataframe: a table of channels, such as to_dataframe("channels")
gives and pandas edits, made into a Motion again."""
import numpy as np

from ._kinetra import Motion


def _label_list(labels):
    return [tuple(label) if isinstance(label, tuple) else (label,) for label in labels]


def _shown(labels, most=5):
    text = ", ".join(repr(label) for label in labels[:most])
    return text + (f" and {len(labels) - most} more" if len(labels) > most else "")


def _channel_values(frame, labels):
    """The frame's values as a (rows, channels) float32 array in the order
    of `labels`; ValueError naming the columns missing, left over or
    repeated."""
    columns = _label_list(frame.columns)
    if columns == labels:
        return frame.to_numpy(dtype=np.float32, copy=True)
    repeated = sorted({label for label in columns if columns.count(label) > 1}, key=columns.index)
    if repeated:
        raise ValueError(f"the DataFrame repeats the columns {_shown(repeated)}")
    wanted, given = set(labels), set(columns)
    missing = [label for label in labels if label not in given]
    extra = [label for label in columns if label not in wanted]
    if missing or extra:
        parts = [f"misses the columns {_shown(missing)}"] if missing else []
        parts += [f"has columns the skeleton has not: {_shown(extra)}"] if extra else []
        raise ValueError(f"the DataFrame does not hold the skeleton's {len(labels)} channels "
                         f"(joint, channel): it {' and '.join(parts)}")
    if len(set(labels)) != len(labels):
        raise ValueError("the skeleton's (joint, channel) labels repeat, so the columns must be in its order")
    order = {label: index for index, label in enumerate(columns)}
    return frame.to_numpy(dtype=np.float32, copy=False)[:, [order[label] for label in labels]]


def with_motion(skeleton, values, frame_time):
    """A Motion of the joints and channels of `skeleton`, a Motion without a
    MOTION section, made again from its arrays, with the motion `values`."""
    nodes = sorted(skeleton.nodes, key=lambda node: node.id)
    index = {node.id: position for position, node in enumerate(nodes)}
    parents = [index[node.parent_id] if node.parent_id != -1 else -1 for node in nodes]
    arrays = {"names": [node.name for node in nodes], "parents": parents,
              "offsets": np.array([node.offset for node in nodes], dtype=np.float64),
              "channel_kinds": [node.channel_kinds for node in nodes]}
    return Motion.from_arrays(arrays, values, frame_time)


def _from_dataframe(frame, skeleton, frame_time=None):
    """A Motion of `skeleton` (a Motion: its joints, offsets and channel
    lists) whose motion is the DataFrame's values: the inverse of
    skeleton.to_dataframe("channels"). The columns are labelled (joint,
    channel) as there, one per channel of the skeleton, in any order; one
    row per frame, the index not read. frame_time: seconds per frame; None
    takes the skeleton's. The values are kept as float32.

    ValueError names the columns missing or not in the skeleton, and
    columns given twice; TypeError for a skeleton that is no Motion."""
    if not isinstance(skeleton, Motion):
        raise TypeError(f"from_dataframe takes the Motion whose channels the DataFrame holds, "
                        f"not {type(skeleton).__name__}")
    if getattr(frame, "ndim", None) != 2 or not hasattr(frame, "columns"):
        raise TypeError(f"from_dataframe takes a pandas DataFrame, not {type(frame).__name__}")
    values = _channel_values(frame, _label_list(skeleton.channel_labels))
    frame_time = skeleton.frame_time if frame_time is None else float(frame_time)
    if skeleton.motion is None:
        return with_motion(skeleton, values, frame_time)
    motion = skeleton[:0]
    motion.motion = values
    motion.frame_time = frame_time
    return motion


Motion.from_dataframe = staticmethod(_from_dataframe)
