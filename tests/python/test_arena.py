"""Worlds built on arena files: the layout's arrays, the same run as trelvane-batch --arena, the
refusals, movies and sweeps of arenas."""

import os
import subprocess

import numpy as np
import pytest
from PIL import Image

import trelvane
from conftest import read_state

WHITE, BLACK, RED, GREEN, BLUE = (255, 255, 255), (0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)

# A small closed room: a wall with a gap between the homes (left) and the goal (right), and a
# region "door" at the gap. Row by row, the letters are the map's colours.
ROOM = [
    "........",
    ".H..#...",
    ".H..#.G.",
    "....d...",
]
COLOURS = {".": WHITE, "#": BLACK, "H": RED, "G": GREEN, "d": BLUE}


@pytest.fixture
def room(tmp_path):
    image = Image.new("RGB", (len(ROOM[0]), len(ROOM)))
    image.putdata([COLOURS[letter] for line in ROOM for letter in line])
    image.save(tmp_path / "room.png")
    (tmp_path / "room.toml").write_text(
        'name = "room"\nmap = "room.png"\nwrap = false\n[regions]\ndoor = "#0000ff"\n'
    )
    return tmp_path / "room.toml"


def cells(letter):
    return np.array([[c == letter for c in line] for line in ROOM])


def test_the_layout_arrays_are_the_maps_and_read_only(room):
    world = trelvane.World(seed=1, arena=room, agents=5)
    assert world.arena == "room"
    assert world.grid_shape == (4, 8) and not world.wraps
    np.testing.assert_array_equal(world.walls, cells("#"))
    np.testing.assert_array_equal(world.goals, cells("G"))
    # The red pixels in reading order; agent i lives at home i mod 2.
    np.testing.assert_array_equal(world.homes, [[1, 1], [1, 2]])
    assert world.region_names == ["door"]
    np.testing.assert_array_equal(world.regions, cells("d").astype(np.uint8))
    homes_of_agents = world.agents[["home_x", "home_y"]].tolist()
    assert homes_of_agents == [(1, 1), (1, 2), (1, 1), (1, 2), (1, 1)]
    for name in ("walls", "goals", "homes", "regions"):
        with pytest.raises(ValueError, match="read-only"):
            getattr(world, name)[0, 0] = 1
    world.step(30)
    assert not world.marks[world.walls].any(), "a wall holds no mark"
    assert not any(world.walls[row, column] for column, row in world.agents[["cell_x", "cell_y"]])


def test_the_default_world_has_a_layout_too():
    world = trelvane.World(seed=4)
    assert world.arena is None and world.wraps and world.region_names == []
    assert not world.walls.any() and not world.regions.any()
    np.testing.assert_array_equal(world.homes, world.site_cells)
    column, row = world.center
    assert world.goals.sum() == 25 and world.goals[row - 2 : row + 3, column - 2 : column + 3].all()


def test_an_arena_world_runs_as_the_batch_runner_runs_it(room, tmp_path, batch):
    help_text = subprocess.run(
        [os.environ["TRELVANE_BATCH"], "--help"], capture_output=True, text=True
    ).stdout
    if "--arena" not in help_text:
        pytest.skip("this trelvane-batch has no --arena")
    world = trelvane.World(seed=9, arena=room, agents=7, cell_size=3, diffuse=True)
    world.step(40)
    batch("--arena", room, "--seed", 9, "--agents", 7, "--cell-size", 3, "--diffuse",
          "--steps", 40, "--state", tmp_path / "state.txt", "--picture", tmp_path / "p.png")
    marks, agents = read_state(tmp_path / "state.txt")
    np.testing.assert_array_equal(world.marks, marks)
    assert len(world.agents) == len(agents)
    np.testing.assert_array_equal(world.picture(), np.asarray(Image.open(tmp_path / "p.png")))


def test_a_bad_arena_is_refused_with_the_file_and_the_reason(room, tmp_path):
    with pytest.raises(OSError, match="cannot read .*none.toml"):
        trelvane.World(arena=tmp_path / "none.toml")
    (tmp_path / "walled.toml").write_text(
        'map = "room.png"\nhomes = [[1, 1], [1, 2], [4, 1]]\n[regions]\ndoor = "#0000ff"\n'
    )
    with pytest.raises(ValueError, match=r"walled.toml:2:26: homes: the home \(4, 1\) is not on a red"):
        trelvane.World(arena=tmp_path / "walled.toml")


def test_an_arena_is_animated(room):
    world = trelvane.World(seed=2, arena=room, cell_size=2)
    animation = trelvane.animate(world, 4, every=2)
    html = getattr(animation, "data", animation)
    assert world.step_count == 4 and html.count("data:image/png;base64") == 3


def test_a_dict_sweep_reads_arenas_relative_to_the_current_folder(room, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    runs, counts = trelvane.sweep(
        {"steps": 10, "fixed": {"agents": 4}, "vary": {"arena": ["room.toml"]}}, tmp_path / "out"
    )
    # Written into a temporary experiment file, the path is made absolute.
    assert runs["arena"].tolist() == [str(room)] and runs["status"].tolist() == ["done"]
    assert (counts["arena"] == str(room)).all() and len(counts) == 10
