"""The package's objects and names: pickling at every protocol, the
skeleton's copies, `from kinetra import *`, help(kinetra), unique column
names where joints share a name (against the tool's CSV), and the stub."""
import builtins
import copy
import csv
import io
import pickle
import pydoc
import subprocess
import sys
import types
import typing

import numpy as np
import pytest

import kinetra
from support import BUNDLED_CORPUS, SAMPLE, SOURCE, tool_output

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def objects():
    motion = kinetra.read(SAMPLE, tolerant=True)
    return {"motion": motion, "node": motion.nodes[4], "end-site": motion.nodes[0], 
            "warning": kinetra.read(BUNDLED_CORPUS / "assimp" / "01_01.bvh", tolerant=True).warnings[0],
            "made": kinetra.Motion.from_arrays({"names": ["Hips", "End_Site"], "parents": [-1, 0],
                                                "offsets": np.ones((2, 3)),
                                                "channel_kinds": [["Zrotation"], []]},
                                               np.arange(3, dtype=np.float32).reshape(3, 1), 0.5)}


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("name", ["motion", "node", "end-site", "warning", "made"])
def test_every_pickle_protocol_round_trips_in_a_fresh_interpreter(name, protocol):
    # Protocols 0 and 1 once aborted the interpreter: the round trip runs in
    # a child, which gets and gives back the object at the highest protocol.
    code = (f"import pickle, sys; sys.path[:0] = {sys.path!r}; import kinetra; "
            "given = pickle.loads(sys.stdin.buffer.read()); "
            f"again = pickle.loads(pickle.dumps(given, {protocol})); "
            "sys.stdout.buffer.write(pickle.dumps(again, pickle.HIGHEST_PROTOCOL))")
    original = objects()[name]
    run = subprocess.run([sys.executable, "-c", code], input=pickle.dumps(original, pickle.HIGHEST_PROTOCOL),
                         capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr.decode()[-2000:]
    assert pickle.loads(run.stdout) == original


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_a_skeleton_pickles_and_deep_copies_to_the_same_arrays(protocol):
    # In a child, as the protocols before 2 once aborted the interpreter:
    # the parts of a pickled, a deep-copied and a copied skeleton.
    code = (f"import copy, pickle, sys; sys.path[:0] = {sys.path!r}; import kinetra; "
            f"skeleton = kinetra.read({str(SAMPLE)!r}).skeleton; "
            f"copies = [pickle.loads(pickle.dumps(skeleton, {protocol})), copy.deepcopy(skeleton), "
            "copy.copy(skeleton)]; "
            "parts = [(type(c).__name__, len(c), c.names, c.labels, c.parents, c.offsets, c.end_sites) "
            "for c in copies]; "
            "sys.stdout.buffer.write(pickle.dumps(parts))")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr.decode()[-2000:]
    motion = kinetra.read(SAMPLE)
    skeleton = motion.skeleton
    for kind, joints, names, labels, *arrays in pickle.loads(run.stdout):
        assert (kind, joints, names, labels) == ("Skeleton", len(skeleton), skeleton.names, skeleton.labels)
        for copied, part in zip(arrays, ("parents", "offsets", "end_sites")):
            np.testing.assert_array_equal(copied, getattr(skeleton, part))
    # A copy still poses what its motion poses.
    rebuilt = kinetra.Motion.from_rotations(copy.deepcopy(skeleton), motion.local_rotations(), motion.motion[:, :3],
                                            motion.frame_time)
    np.testing.assert_allclose(rebuilt.world_positions(), motion.world_positions(), atol=1e-3)


def test_star_import_keeps_the_builtin_warning_and_the_old_name_stays():
    namespace = {}
    exec("from kinetra import *", namespace)
    assert "Warning" not in namespace and builtins.Warning is Warning
    assert {"read", "read_many", "write", "Motion", "Node", "Skeleton", "ReadWarning", "BvhError"} <= set(namespace)
    assert kinetra.Warning is kinetra.ReadWarning
    [warning] = [w for w in kinetra.read(SAMPLE, tolerant=True).warnings][:1] or [None]
    assert warning is None or isinstance(warning, kinetra.Warning)


def test_help_lists_the_reading_functions_and_classes():
    text = pydoc.render_doc(kinetra, renderer=pydoc.plaintext)
    for name in ("read(", "read_many(", "write(", "class Motion", "class Node", "class Skeleton",
                 "class ReadWarning", "class BvhError"):
        assert name in text, name


def shared_names(tmp_path):
    """A root with two arms both named 'Hand', each with an end site."""
    def arm(side):
        return (f"\tJOINT Hand\n\t{{\n\t\tOFFSET {side:.1f} 0.0 0.0\n\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
                f"\t\tEnd Site\n\t\t{{\n\t\t\tOFFSET {side:.1f} 0.0 0.0\n\t\t}}\n\t}}\n")
    rows = "\n".join(" ".join(f"{v:.1f}" for v in range(f, f + 12)) for f in range(2))
    path = tmp_path / "shared.bvh"
    path.write_text("HIERARCHY\nROOT Hips\n{\n\tOFFSET 0.0 0.0 0.0\n"
                    "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n" + arm(1) + arm(-1) +
                    "}\nMOTION\nFrames: 2\nFrame Time: 0.1\n" + rows + "\n")
    return path


def test_columns_of_joints_that_share_a_name_are_unique_as_in_the_tools_csv(tmp_path):
    pandas = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")
    path = shared_names(tmp_path)
    motion = kinetra.read(path)
    channels_header = next(csv.reader(io.StringIO(tool_output("csv", path))))[1:]
    assert motion.columns == channels_header
    assert len(set(motion.columns)) == len(motion.columns)
    frame = motion.to_dataframe()
    assert frame.columns.is_unique
    # The tool's 'Hand.Zrotation#2' is the joint 'Hand#2' and its channel.
    def labelled(column):
        name, _, node_id = column.partition("#")
        joint, channel = name.rsplit(".", 1)
        return (f"{joint}#{node_id}" if node_id else joint, channel)
    assert list(frame.columns) == [labelled(column) for column in channels_header]
    positions_header = next(csv.reader(io.StringIO(tool_output("positions", path))))[1:]
    frame = motion.to_dataframe("positions")
    assert frame.columns.is_unique
    assert [f"{joint}.{axis}" for joint, axis in frame.columns] == positions_header
    # A file whose names are all different keeps its plain names.
    plain = kinetra.read(SAMPLE)
    assert plain.columns == next(csv.reader(io.StringIO(tool_output("csv", SAMPLE))))[1:]
    assert "#" not in "".join(plain.columns)
    pandas.testing.assert_index_equal(plain.to_dataframe("positions").columns.get_level_values(0).unique(),
                                      pandas.Index(plain.skeleton.labels, name="joint"))


def stub_module(blocked):
    """The stub run as Python, with the modules `blocked` not importable."""
    saved = {name: sys.modules.get(name) for name in blocked}
    try:
        for name in blocked:
            sys.modules[name] = None
        module = types.ModuleType("kinetra_stub")
        source = (SOURCE / "python" / "kinetra.pyi").read_text()
        exec(compile(source, "kinetra.pyi", "exec"), module.__dict__)
        return module
    finally:
        for name, value in saved.items():
            if value is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = value


def test_the_stub_needs_neither_pandas_nor_matplotlib_and_every_annotation_resolves():
    stub = stub_module(["pandas", "matplotlib"])
    # With the optional packages, every annotation names something real.
    pandas = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")
    matplotlib = pytest.importorskip("matplotlib", reason="matplotlib is not installed (Debian: python3-matplotlib)")
    import matplotlib.axes
    import matplotlib.figure
    names = dict(vars(stub), pandas=pandas, matplotlib=matplotlib)
    for owner in (stub, stub.Motion, stub.BvhError, stub.Node, stub.Skeleton):
        for value in vars(owner).values():
            function = value.fget if isinstance(value, property) else value
            if isinstance(function, (staticmethod, classmethod)):
                function = function.__func__
            if callable(function) and hasattr(function, "__annotations__"):
                typing.get_type_hints(function, globalns=names)
    assert typing.get_type_hints(stub.Motion.path.fget, globalns=names)["return"] == \
        typing.Optional[typing.Union[str, bytes]]
    # What the values hold that their types do not say.
    source = (SOURCE / "python" / "kinetra.pyi").read_text()
    assert "float32" in source.split("frame_time: float", 1)[1].split('"""')[1]
    assert "motion.nodes" in stub.write.__doc__
