"""A World equals trelvane-batch with the same seed and parameters: marks, agents, picture,
counts, measures and saved world."""

import numpy as np
import pandas as pd
import pytest
from conftest import agent_table, read_picture, read_state

import trelvane

# name, seed, keyword arguments, the steps as World.step calls (their sum is the batch's --steps)
CASES = [
    ("default", 1, {}, [300]),
    ("cell_size_1_diffusion", 2, dict(cell_size=1, diffuse=True, evaporation=0.1), [120]),
    ("cell_size_3_roulette", 3, dict(cell_size=3, selection="roulette", wiggle=40), [250]),
    ("cell_size_10_knows_center", 4, dict(cell_size=10, knows_center=True, agents=60), [400]),
    ("setup_only", 5, dict(cell_size=7), []),
    ("steps_in_pieces", 6, dict(angle=90, strength=80, sniff=5), [1, 99, 37, 1, 62]),
    ("no_agents", 7, dict(agents=0, visibility=5), [20]),
]


def batch_arguments(seed, parameters):
    arguments = ["--seed", seed]
    for name, value in parameters.items():
        option = "--" + name.replace("_", "-")
        if value is True:
            arguments.append(option)
        else:
            arguments += [option, value]
    return arguments


def read_measures(path):
    # round_trip: the exact double of each written ratio, as strtod reads it in the engine.
    return pd.read_csv(path, float_precision="round_trip")


@pytest.mark.parametrize("name, seed, parameters, pieces", CASES, ids=[c[0] for c in CASES])
def test_world_equals_batch_run(tmp_path, batch, name, seed, parameters, pieces):
    state, picture, counts = tmp_path / "state.txt", tmp_path / "picture.png", tmp_path / "c.csv"
    measures = tmp_path / "measures.csv"
    batch(
        *batch_arguments(seed, parameters), "--steps", sum(pieces), "--state", state,
        "--picture", picture, "--counts", counts, "--measures", measures,
    )
    world = trelvane.World(seed, **parameters)
    table = [world.run(piece) for piece in pieces]
    marks, agents = read_state(state)
    np.testing.assert_array_equal(world.marks, marks)
    np.testing.assert_array_equal(agent_table(world), agents)
    np.testing.assert_array_equal(world.picture(), read_picture(picture))
    if pieces:
        expected_counts = np.loadtxt(counts, delimiter=",", skiprows=1, dtype=np.int64, ndmin=2)
        got = pd.concat(table, ignore_index=True)
        np.testing.assert_array_equal(got[["step", "count"]].to_numpy(), expected_counts)
        assert world.count == expected_counts[-1, 1]
        pd.testing.assert_frame_equal(got, read_measures(measures), check_dtype=False)
    assert world.step_count == sum(pieces)


# name, steps run before, then run's steps, every and measures. The batch runner runs them all
# at once, and its rows from the run's first step on are the run's.
RECORDED = [
    ("last_step_between_recorded_ones", 0, 25, 10, True),
    ("last_step_a_recorded_one", 0, 30, 10, True),
    ("fewer_steps_than_every", 0, 6, 10, True),
    ("numbered_since_the_setup", 7, 20, 5, True),
    ("network_measures_in_the_given_order", 0, 200, 7, ["directness", "sites_joined", "detour"]),
    ("measures_without_the_network", 3, 150, 4, ["mark_total", "returning", "trail_cells"]),
    ("no_steps", 4, 0, 3, True),
]


@pytest.mark.parametrize(
    "name, before, steps, every, chosen", RECORDED, ids=[c[0] for c in RECORDED]
)
def test_run_records_the_batch_runners_measured_steps(
    tmp_path, batch, name, before, steps, every, chosen
):
    measures = tmp_path / "measures.csv"
    batch(
        "--seed", 21, "--cell-size", 4, "--steps", before + steps, "--measures", measures,
        "--measure-every", every,
    )
    world = trelvane.World(21, cell_size=4)
    world.step(before)
    table = world.run(steps, every=every, measures=chosen)
    expected = read_measures(measures)
    expected = expected[expected.step >= before].reset_index(drop=True)
    if chosen is not True:
        expected = expected[["step", "count", *chosen]]
    if before > 0 and len(table) > 0:
        # The call's first row counts the events since the call began, the batch runner's since
        # its row before.
        interval = [c for c in ("center_arrivals", "home_arrivals", "round_trip_steps")
                    if c in table.columns]
        table.loc[0, interval] = expected.loc[0, interval]
    pd.testing.assert_frame_equal(table, expected, check_dtype=False, check_index_type=False)


def test_trail_threshold_and_layout_are_the_batch_runners(tmp_path, batch):
    measures, layout = tmp_path / "measures.csv", tmp_path / "layout.txt"
    batch(
        "--seed", 23, "--agents", 7, "--steps", 150, "--measures", measures,
        "--measure-every", 10, "--trail-threshold", 80, "--layout", layout,
    )
    world = trelvane.World(23, agents=7)
    table = world.run(150, every=10, trail_threshold=80)
    pd.testing.assert_frame_equal(table, read_measures(measures), check_dtype=False)
    lines = [line.split() for line in layout.read_text().splitlines()]
    assert world.site_cells == [(int(c), int(r)) for kind, c, r in (l for l in lines if len(l) == 3) if kind == "site"]
    values = {line[0]: int(line[1]) for line in lines if len(line) == 2}
    assert (world.star_length, world.tree_length, world.sites_joined_at_setup) == (
        values["star_length"], values["tree_length"], values["sites_joined_at_setup"])
    with pytest.raises(ValueError, match="trail_threshold"):
        world.run(1, trail_threshold=-1)


def test_saved_world_has_the_batch_runners_bytes(tmp_path, batch):
    batch("--seed", 11, "--cell-size", 4, "--steps", 150, "--save", tmp_path / "batch.trelvane")
    world = trelvane.World(11, cell_size=4)
    world.step(150)
    world.save(tmp_path / "python.trelvane")
    assert (tmp_path / "python.trelvane").read_bytes() == (tmp_path / "batch.trelvane").read_bytes()


def test_parameters_changed_between_steps_apply_as_the_batch_runners_on_a_loaded_world(
    tmp_path, batch
):
    saved, state, picture = tmp_path / "w.trelvane", tmp_path / "s.txt", tmp_path / "p.png"
    batch("--seed", 12, "--steps", 100, "--save", saved)
    batch(
        "--load", saved, "--steps", 100, "--evaporation", 0.05, "--angle", 120,
        "--selection", "roulette", "--diffuse", "--state", state, "--picture", picture,
    )
    world = trelvane.World(12)
    world.step(100)
    world.evaporation, world.angle, world.selection, world.diffuse = 0.05, 120, "roulette", True
    world.step(100)
    marks, agents = read_state(state)
    np.testing.assert_array_equal(world.marks, marks)
    np.testing.assert_array_equal(agent_table(world), agents)
    np.testing.assert_array_equal(world.picture(), read_picture(picture))


def test_a_world_loaded_from_the_batch_runner_goes_on_as_the_batch_runner(tmp_path, batch):
    saved, state, picture = tmp_path / "w.trelvane", tmp_path / "s.txt", tmp_path / "p.png"
    first_picture = tmp_path / "p80.png"
    batch("--seed", 13, "--cell-size", 2, "--steps", 80, "--save", saved, "--picture", first_picture)
    batch("--load", saved, "--steps", 70, "--state", state, "--picture", picture)
    world = trelvane.World.load(saved)
    assert (world.seed, world.step_count, world.cell_size) == (13, 80, 2)
    np.testing.assert_array_equal(world.picture(), read_picture(first_picture))
    world.step(70)
    marks, agents = read_state(state)
    np.testing.assert_array_equal(world.marks, marks)
    np.testing.assert_array_equal(agent_table(world), agents)
    np.testing.assert_array_equal(world.picture(), read_picture(picture))
