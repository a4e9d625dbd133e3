"""A World equals trelvane-batch with the same seed and parameters: marks, agents, picture,
counts and saved world."""

import numpy as np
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


@pytest.mark.parametrize("name, seed, parameters, pieces", CASES, ids=[c[0] for c in CASES])
def test_world_equals_batch_run(tmp_path, batch, name, seed, parameters, pieces):
    state, picture, counts = tmp_path / "state.txt", tmp_path / "picture.png", tmp_path / "c.csv"
    batch(
        *batch_arguments(seed, parameters),
        "--steps", sum(pieces), "--state", state, "--picture", picture, "--counts", counts,
    )
    world = trelvane.World(seed, **parameters)
    table = [world.run(piece) for piece in pieces]
    marks, agents = read_state(state)
    np.testing.assert_array_equal(world.marks, marks)
    np.testing.assert_array_equal(agent_table(world), agents)
    np.testing.assert_array_equal(world.picture(), read_picture(picture))
    if pieces:
        expected_counts = np.loadtxt(counts, delimiter=",", skiprows=1, dtype=np.int64, ndmin=2)
        got = np.concatenate([piece.to_numpy() for piece in table])
        np.testing.assert_array_equal(got, expected_counts)
        assert world.count == expected_counts[-1, 1]
    assert world.step_count == sum(pieces)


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
