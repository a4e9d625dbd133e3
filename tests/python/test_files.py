"""Saved worlds, pickle and deepcopy: a world goes on exactly as it would have."""

import copy
import os
import pickle
import re

import numpy as np
import pytest
from conftest import agent_table

import trelvane


def assert_same_world(a, b):
    assert (a.step_count, a.seed, a.count) == (b.step_count, b.seed, b.count)
    np.testing.assert_array_equal(a.marks, b.marks)
    np.testing.assert_array_equal(agent_table(a), agent_table(b))
    np.testing.assert_array_equal(a.picture(), b.picture())


@pytest.mark.parametrize(
    "how",
    [
        pytest.param(lambda w, path: pickle.loads(pickle.dumps(w)), id="pickle"),
        pytest.param(lambda w, path: copy.deepcopy(w), id="deepcopy"),
        pytest.param(lambda w, path: (w.save(path), trelvane.World.load(path))[1], id="file"),
    ],
)
def test_a_copy_steps_exactly_as_its_original(tmp_path, how):
    original = trelvane.World(21, cell_size=3, selection="roulette", diffuse=True)
    original.step(60)
    original.paint(5, 5)
    original.evaporation = 0.2
    duplicate = how(original, tmp_path / "world.trelvane")
    assert type(duplicate) is trelvane.World
    assert duplicate.evaporation == 0.2 and duplicate.diffuse
    assert_same_world(duplicate, original)
    for world in (original, duplicate):
        world.step(40)
    assert_same_world(duplicate, original)


def test_unsound_files_and_bytes_are_refused_with_the_reason(tmp_path):
    world = trelvane.World(22)
    path = tmp_path / "world.trelvane"
    world.save(path)
    cut = tmp_path / "cut.trelvane"
    cut.write_bytes(path.read_bytes()[:-10])
    with pytest.raises(ValueError, match=f"^'{cut}' is truncated"):
        trelvane.World.load(cut)
    with pytest.raises(OSError, match="cannot read"):
        trelvane.World.load(tmp_path / "missing.trelvane")
    with pytest.raises(ValueError, match="^the saved world is not a Trelvane world file"):
        pickle.loads(pickle.dumps(world).replace(b"Trelvane world", b"Trelvane words"))
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    missing = tmp_path / "no-such-folder" / "world.trelvane"
    for path, message in [
        ("", "cannot write a file without a name"),
        (fifo, f"'{fifo}' is a FIFO, not a regular file; it is left as it is"),
        (missing, f"cannot write '{missing}': No such file or directory"),
    ]:
        with pytest.raises(OSError, match=f"^{re.escape(message)}$"):
            world.save(path)
