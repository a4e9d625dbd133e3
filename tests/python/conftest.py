"""What the Python module's tests share: the batch runner and sweep tool of the same build, and
readers of their files."""

import os
import subprocess

import numpy as np
import pytest
from PIL import Image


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
