"""The World's Python face: its parameters and their checks, the marks view, the arrays, painting."""

import copy
import gc
import inspect
import pickle
import re

import numpy as np
import pandas as pd
import pytest
from conftest import agent_table, world_near_the_step_limit

import trelvane
from trelvane import _trelvane

# keyword arguments, the exception, and what its message says
BAD_PARAMETERS = [
    (dict(angle=181), ValueError, "angle: '181' is out of range (0 to 180)"),
    (dict(wiggle=-1), ValueError, "wiggle: '-1' is out of range (0 to 180)"),
    (dict(cell_size=0), ValueError, "cell_size: '0' is out of range (1 to 10)"),
    (dict(agents=1000001), ValueError, "agents: '1000001' is out of range (at most 1000000)"),
    (dict(evaporation=0.125), ValueError, "evaporation: '0.125' has more than two decimals"),
    (dict(evaporation=1.5), ValueError, "evaporation: '1.5' is out of range (0 to 1)"),
    (dict(visibility=256), ValueError, "visibility: '256' is out of range (0 to 255)"),
    (dict(selection="best"), ValueError, "selection: 'best' is neither roulette nor hill"),
    (dict(seed=-1), ValueError, "seed: '-1' is out of range (0 to 18446744073709551615)"),
    (dict(seed=2**64), ValueError, "seed: '18446744073709551616' is out of range"),
    (dict(angle=45.5), TypeError, "angle must be a whole number, not 45.5"),
    # A text is refused even when the command line would take it.
    (dict(angle="45"), TypeError, "angle must be a whole number, not '45'"),
    (dict(seed="7"), TypeError, "seed must be a whole number, not '7'"),
    (dict(evaporation="0.5"), TypeError, "evaporation must be a number, not '0.5'"),
    (dict(sniff=True), TypeError, "sniff must be a whole number, not True"),
    (dict(diffuse=1), TypeError, "diffuse must be True or False, not 1"),
    (dict(pictures=0), TypeError, "pictures must be True or False, not 0"),
    (dict(selection=2), TypeError, "selection must be 'roulette' or 'hill', not 2"),
]


@pytest.mark.parametrize(
    "parameters, error, message", BAD_PARAMETERS, ids=[str(p[0]) for p in BAD_PARAMETERS]
)
def test_bad_parameters_are_refused_with_the_batch_runners_message(parameters, error, message):
    with pytest.raises(error) as raised:
        trelvane.World(**parameters)
    assert str(raised.value).startswith(message)


def test_step_parameters_change_between_steps_and_setup_ones_are_read_only():
    world = trelvane.World(1)
    world.angle, world.evaporation, world.selection, world.diffuse = 90, 0.1 + 0.2, "roulette", True
    assert (world.angle, world.evaporation, world.selection, world.diffuse) == (
        90, 0.3, "roulette", True,
    )
    with pytest.raises(ValueError, match=r"^sniff: '101' is out of range \(0 to 100\)"):
        world.sniff = 101
    with pytest.raises(TypeError, match="sniff must be a whole number, not '20'"):
        world.sniff = "20"
    assert world.sniff == 15  # a refused value changes nothing
    world.evaporation, world.angle = 1, np.int64(30)
    assert (world.evaporation, world.angle) == (1.0, 30)
    with pytest.raises(AttributeError, match="only a new setup reads it"):
        world.cell_size = 3
    with pytest.raises(AttributeError):
        world.seed = 3


def test_defaults_are_the_batch_runners():
    defaults = {
        name: parameter.default
        for name, parameter in inspect.signature(trelvane.World).parameters.items()
        if name not in ("seed", "arena", "pictures")
    }
    assert defaults == _trelvane.DEFAULTS
    assert isinstance(trelvane.World().seed, int)  # from the clock


def test_marks_are_a_read_only_view_that_follows_the_steps_and_outlives_the_world():
    world = trelvane.World(3, cell_size=1)
    marks = world.marks
    assert (marks.dtype, marks.shape, world.grid_shape) == (np.int32, (404, 404), (404, 404))
    assert np.shares_memory(marks, world.marks)  # no copy
    with pytest.raises(ValueError, match="read-only"):
        marks[0, 0] = 1
    before = marks.copy()
    world.step(50)
    seen = world.marks.copy()
    assert (marks == seen).all() and (marks != before).any()  # the steps show in the old view
    del world
    gc.collect()
    np.testing.assert_array_equal(marks, seen)  # the array keeps the world alive


def test_a_world_is_set_up_once_and_its_views_stay_on_it():
    world = trelvane.World(3, cell_size=10)
    world.step(30)
    marks = world.marks
    before = marks.copy()
    with pytest.raises(RuntimeError, match="set up once; make a new one"):
        world.__init__(4, cell_size=2)
    assert (world.seed, world.grid_shape, world.step_count) == (3, (40, 40), 30)
    np.testing.assert_array_equal(marks, before)  # the storage the view was made on
    world.step(20)
    assert np.shares_memory(marks, world.marks) and (marks == world.marks).all()


def test_set_marks_copies_in_checked_marks():
    world = trelvane.World(4, cell_size=10)
    new = np.arange(40 * 40, dtype=np.int64).reshape(40, 40)
    world.set_marks(new)
    np.testing.assert_array_equal(world.marks, new)
    for bad, error, message in [
        (np.zeros((40, 41)), ValueError, r"grid's shape \(40, 40\) \(rows, columns\), not \(40, 41\)"),
        (np.zeros((40, 40)), TypeError, "whole numbers, not float64"),
        (np.full((40, 40), -1), ValueError, "0 to 2147483647, not -1 to -1"),
        (np.full((40, 40), 2**31), ValueError, "0 to 2147483647"),
    ]:
        with pytest.raises(error, match=message):
            world.set_marks(bad)
    np.testing.assert_array_equal(world.marks, new)


def test_geometry_sites_center_and_agents():
    world = trelvane.World(5, cell_size=6, agents=30)
    assert world.grid_shape == (67, 67)
    assert world.center == (34, 34)  # round(67 / 2), ties to even
    assert 1 <= len(world.sites) <= 10
    agents = world.agents
    assert len(agents) == 30 and agents.dtype.names == (
        "cell_x", "cell_y", "home_x", "home_y", "heading", "step_x", "step_y", "outbound",
    )
    assert set(zip(agents["home_x"], agents["home_y"])) <= set(world.sites)
    agents["cell_x"] = -1  # a copy
    assert (world.agents["cell_x"] >= 0).all()


def test_paint_shows_from_the_next_step_and_wipe_at_once():
    world = trelvane.World(6, cell_size=10, agents=0)
    world.paint(3, 2)
    assert world.marks[2, 3] == 255
    before = world.picture()
    assert (before[20:30, 30:40] == before[25, 35]).all()  # not yet redrawn
    world.step()
    painted = world.picture()
    assert tuple(painted[25, 35]) != tuple(before[25, 35])
    world.wipe(3, 2)
    assert world.marks[2, 3] == 1
    assert tuple(world.picture()[25, 35]) == (254, 254, 254)  # at once, in the grey of mark 1
    for column, row in [(40, 0), (0, 40), (-1, 0)]:
        with pytest.raises(IndexError, match="outside the grid"):
            world.paint(column, row)


def test_bad_step_counts_are_refused():
    world = trelvane.World(7)
    for call, error, message in [
        (lambda: world.step(-1), ValueError, "n must be 0 or more, not -1"),
        (lambda: world.step(-(2**70)), ValueError, f"n must be 0 or more, not {-(2**70)}"),
        (lambda: world.step(1.5), TypeError, "n must be a whole number, not 1.5"),
        (lambda: world.step(True), TypeError, "n must be a whole number, not True"),
        (lambda: world.run("10"), TypeError, "steps must be a whole number, not '10'"),
        (lambda: world.run(10, every=0), ValueError, "every must be 1 or more, not 0"),
        (lambda: world.run(10, every=2.0), TypeError, "every must be a whole number, not 2.0"),
    ]:
        with pytest.raises(error, match=f"^{re.escape(message)}$"):
            call()
    for measures, error, message in [
        (["trail_cell"], ValueError, "unknown measure 'trail_cell'; the measures are trail_cells,"),
        (["count"], ValueError, "the count is always in the table"),
        (["returning", "returning"], ValueError, "measure 'returning' is named twice"),
        ("returning", TypeError, "True, False or a list of names, not 'returning'"),
    ]:
        with pytest.raises(error, match=message):
            world.run(10, measures=measures)
    assert world.step_count == 0


def test_steps_past_the_step_limit_are_refused_before_the_first():
    world = world_near_the_step_limit(3, cell_size=10)
    limit = trelvane.MAX_STEP_COUNT
    marks = world.marks.copy()
    past = f"more steps would take the world past {limit} steps, the most that a world runs"
    for call, message in [
        (lambda: world.step(10), f"n: 10 {past} (it has run {limit - 3})"),
        (lambda: world.run(4), f"steps: 4 {past}"),
        (lambda: trelvane.animate(world, 10), f"steps: 10 {past}"),
        (lambda: world.step(2**64), f"n: 18446744073709551616 {past}"),
    ]:
        with pytest.raises(ValueError, match=f"^{re.escape(message)}"):
            call()
    assert world.step_count == limit - 3
    np.testing.assert_array_equal(world.marks, marks)
    # The last three steps any world runs, numbered as trelvane-batch numbers them.
    assert list(world.run(3, every=2, measures=False).step) == [limit - 3, limit - 1]
    with pytest.raises(ValueError, match=f"^n: 1 {past}"):
        world.step()
    world.step(0)
    assert world.step_count == limit


def test_a_world_without_pictures_steps_the_same_and_refuses_what_needs_them(tmp_path):
    drawn = trelvane.World(12, cell_size=4, diffuse=True)
    hidden = trelvane.World(12, cell_size=4, diffuse=True, pictures=False)
    assert (drawn.pictures, hidden.pictures) == (True, False)
    for world in (drawn, hidden):
        world.paint(3, 3)
        world.wipe(5, 5)
    pd.testing.assert_frame_equal(hidden.run(60, every=7), drawn.run(60, every=7))
    np.testing.assert_array_equal(hidden.marks, drawn.marks)
    np.testing.assert_array_equal(agent_table(hidden), agent_table(drawn))
    for refused in [
        hidden.picture,
        lambda: hidden.save(tmp_path / "hidden.trelvane"),
        lambda: pickle.dumps(hidden),
        lambda: copy.deepcopy(hidden),
        lambda: trelvane.animate(hidden, 5),
    ]:
        with pytest.raises(RuntimeError, match="made with pictures=False and keeps no picture"):
            refused()
    assert hidden.step_count == 60 and not (tmp_path / "hidden.trelvane").exists()
    assert hidden._repr_png_() is None and repr(hidden).endswith("marked cells, no pictures>")
    # A saved world opened without pictures goes on as it would with them.
    drawn.save(tmp_path / "drawn.trelvane")
    loaded = trelvane.World.load(tmp_path / "drawn.trelvane", pictures=False)
    for world in (drawn, loaded):
        world.step(40)
    np.testing.assert_array_equal(loaded.marks, drawn.marks)
    np.testing.assert_array_equal(agent_table(loaded), agent_table(drawn))


def test_run_without_measures_records_the_count_of_every_every_th_step():
    world = trelvane.World(8)
    whole = trelvane.World(8).run(50)
    table = world.run(50, every=10, measures=False)
    assert list(table.columns) == ["step", "count"]
    assert list(table.step) == [9, 19, 29, 39, 49]
    np.testing.assert_array_equal(table["count"], whole["count"][9::10])
    assert world.step_count == 50


def test_repr_and_repr_png():
    world = trelvane.World(9, cell_size=8)
    assert world._repr_png_().startswith(b"\x89PNG")
    assert repr(world) == "<trelvane.World seed 9, 50 x 50 cells, 0 steps, 0 marked cells>"
    assert repr(trelvane.World.__new__(trelvane.World)) == "<trelvane.World, not set up>"


# steps, every, then the steps after which a frame shows the world: the world as it stands, every
# every-th step and the last step
ANIMATIONS = [
    (25, 10, [0, 10, 20, 25]),
    (20, 10, [0, 10, 20]),
    (5, 10, [0, 5]),
    (0, 10, [0]),
    (3, 1, [0, 1, 2, 3]),
]


@pytest.mark.parametrize(
    "steps, every, shown", ANIMATIONS, ids=[str(case[:2]) for case in ANIMATIONS]
)
def test_an_animation_runs_every_step_and_ends_on_the_last(steps, every, shown):
    world = trelvane.World(9, cell_size=8)
    world.step(2)
    drawn_at = set()
    picture = world.picture
    world.picture = lambda: (drawn_at.add(world.step_count - 2), picture())[1]
    animation = trelvane.animate(world, steps, every=every)
    assert world.step_count == 2 + steps
    assert sorted(drawn_at) == shown
    html = getattr(animation, "data", animation)
    assert html.count("data:image/png;base64") == len(shown)
