"""What the Python module's tests share: the batch runner and sweep tool of the same build, and
readers of their files."""

import hashlib
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest
from PIL import Image

import trelvane


def _program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} names no program (ctest sets it)")
    return path


def _run(program, *arguments):
    finished = subprocess.run(
        [program, *map(str, arguments)], capture_output=True, text=True, check=False
    )
    assert finished.returncode == 0, finished.stderr
    return finished


@pytest.fixture
def batch():
    """Runs trelvane-batch with the given arguments; fails the test if it fails."""
    program = _program("TRELVANE_BATCH")
    return lambda *arguments: _run(program, *arguments)


@pytest.fixture
def sweep_tool():
    """Runs trelvane-sweep with the given arguments; fails the test if it fails."""
    program = _program("TRELVANE_SWEEP")
    return lambda *arguments: _run(program, *arguments)


def read_state(path):
    """A --state file as (marks, agents): an int array of rows x columns and an int array with
    a row per agent."""
    lines = open(path).read().splitlines()
    columns, rows = map(int, lines[0].split())
    marks = np.array([list(map(int, line.split())) for line in lines[1 : 1 + rows]])
    assert marks.shape == (rows, columns)
    assert lines[1 + rows].startswith("agents ")
    agents = np.array([list(map(int, line.split())) for line in lines[2 + rows :]]).reshape(-1, 8)
    return marks, agents


def read_picture(path):
    return np.asarray(Image.open(path).convert("RGB"))


def agent_table(world):
    """The world's agents as the rows of a --state file."""
    agents = world.agents
    return np.column_stack([agents[field].astype(int) for field in agents.dtype.names]).reshape(
        -1, len(agents.dtype.names)
    )


def world_near_the_step_limit(steps_left, **parameters):
    """A new world that has run all but steps_left of the most steps a world runs, as only a
    saved world can bring one: the saved bytes of a world with seed 1 and these parameters, its
    step count changed and the file signed again."""
    saved = trelvane.World(1, **parameters)._saved_bytes()
    signature_bytes = 20
    version, _, packed_size = struct.unpack_from("<IQQ", saved, signature_bytes)
    packed_at = signature_bytes + 20
    contents = bytearray(zlib.decompress(saved[packed_at + 4 : packed_at + packed_size]))
    # The seed's flag and value, the reseeds, the generator's state, nine int32 parameters and two
    # flags; then the window's controls, each a name, an int32 and a text.
    at = 1 + 8 + 8 + 8 + 9 * 4 + 2
    (controls,) = struct.unpack_from("<Q", contents, at)
    at += 8
    for _ in range(controls):
        for extra in (4, 0):
            (size,) = struct.unpack_from("<Q", contents, at)
            at += 8 + size + extra
    step_count = trelvane.MAX_STEP_COUNT - steps_left
    struct.pack_into("<q", contents, at + 4, step_count)  # after the cell size
    # The file ends with the first step of its counts, a flag and the number of counts: none yet,
    # so they begin at the world's step.
    struct.pack_into("<q", contents, len(contents) - 17, step_count)
    packed = struct.pack(">I", len(contents)) + zlib.compress(bytes(contents))
    signed = saved[:signature_bytes] + struct.pack("<IQQ", version, len(contents), len(packed))
    signed += packed
    return trelvane._restore_world(trelvane.World, signed + hashlib.sha256(signed).digest())
