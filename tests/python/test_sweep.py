"""trelvane.sweep runs trelvane-sweep's own code: the same tables as the command."""

import os
import re

import pandas as pd
import pytest

import trelvane

EXPERIMENT = {
    "steps": 60,
    "repetitions": 2,
    "seed": 5,
    "fixed": {"cell-size": 8, "agents": 50},
    "vary": {"evaporation": [0.1, 0.4], "selection": ["roulette", "hill"]},
    "record": {"every": 3, "pictures": "last"},
}


def test_a_dict_experiment_gives_the_commands_tables(tmp_path, sweep_tool):
    runs, counts = trelvane.sweep(EXPERIMENT, out=tmp_path / "python", jobs=2)
    experiment_file = tmp_path / "experiment.toml"
    experiment_file.write_text(trelvane._experiment_text(EXPERIMENT))
    sweep_tool(experiment_file, "--out", tmp_path / "command", "--quiet")
    command_runs, command_counts = trelvane.read_sweep(tmp_path / "command")
    pd.testing.assert_frame_equal(counts, command_counts)
    pd.testing.assert_frame_equal(runs.drop(columns="seconds"), command_runs.drop(columns="seconds"))
    assert len(runs) == 8 and (runs.status == "done").all()
    assert len(counts) == 8 * 20
    picture_names = sorted(p.name for p in (tmp_path / "python" / "pictures").iterdir())
    assert picture_names == sorted(p.name for p in (tmp_path / "command" / "pictures").iterdir())
    for name in picture_names:
        python_picture = (tmp_path / "python" / "pictures" / name).read_bytes()
        assert python_picture == (tmp_path / "command" / "pictures" / name).read_bytes()
    # The same call again finds every run recorded and runs none.
    again, _ = trelvane.sweep(EXPERIMENT, out=tmp_path / "python", jobs=2)
    pd.testing.assert_frame_equal(again, runs)


def test_a_dict_experiment_varies_the_trail_threshold_as_world_run_takes_it(tmp_path):
    experiment = {
        "steps": 40,
        "seed": 3,
        "fixed": {"agents": 100, "evaporation": 0.1},
        "vary": {"trail-threshold": [20, 90]},
        "record": {"every": 10, "measures": ["trail_cells", "specks"]},
    }
    runs, counts = trelvane.sweep(experiment, out=tmp_path / "threshold", jobs=1)
    assert list(runs["trail-threshold"]) == [20, 90]
    assert list(runs.columns).index("trail-threshold") == list(runs.columns).index("diffuse") + 1
    for run, seed, threshold in zip(runs.run, runs.seed, runs["trail-threshold"]):
        table = trelvane.World(int(seed), agents=100, evaporation=0.1).run(
            40, every=10, measures=["trail_cells", "specks"], trail_threshold=int(threshold))
        recorded = counts[counts.run == run].reset_index(drop=True)
        assert list(recorded.trail_cells) == list(table.trail_cells)
        assert list(recorded.specks) == list(table.specks)


# A list long enough to be written over several lines of the generated file, its fault at the end.
LONG_LIST = [round(0.05 * i, 2) for i in range(1, 21)] + [2]
BAD_SWEEPS = [
    (
        {"vary": {"evaporation": [0.1, 2]}},
        None,
        ValueError,
        "in the experiment dict at 'vary.evaporation': evaporation: '2' is out of range (0 to 1)",
    ),
    (
        {"vary": {"evaporation": LONG_LIST}},
        None,
        ValueError,
        "in the experiment dict at 'vary.evaporation': evaporation: '2' is out of range (0 to 1)",
    ),
    (
        {"record": {"every": 0}},
        None,
        ValueError,
        "in the experiment dict at 'record.every': every: 0 is out of range (1 to 2147483647)",
    ),
    (
        {"record": {"measures": "all"}, "fixed": {"trail-threshold": -1}},
        None,
        ValueError,
        "in the experiment dict at 'fixed.trail-threshold': trail-threshold: '-1' is out of range"
        " (0 to 2147483647)",
    ),
    (
        "missing.toml",
        None,
        FileNotFoundError,
        "[Errno 2] No such file or directory: 'missing.toml'",
    ),
    (EXPERIMENT, 0, ValueError, "jobs must be 1 to 4096, or None, not 0"),
    (EXPERIMENT, 5000, ValueError, "jobs must be 1 to 4096, or None, not 5000"),
    (EXPERIMENT, 2.0, TypeError, "jobs must be a whole number or None, not 2.0"),
    (EXPERIMENT, True, TypeError, "jobs must be a whole number or None, not True"),
]


@pytest.mark.parametrize(
    "experiment, jobs, error, message", BAD_SWEEPS, ids=[case[3][:40] for case in BAD_SWEEPS]
)
def test_a_bad_sweep_is_refused_before_anything_is_written(
    tmp_path, monkeypatch, experiment, jobs, error, message
):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as raised:
        trelvane.sweep(experiment, out=tmp_path / "bad", jobs=jobs)
    assert str(raised.value) == message
    assert not (tmp_path / "bad").exists()


def test_read_sweep_refuses_what_is_not_a_whole_table(tmp_path):
    def folder(name, runs="run,status\n0,done\n", counts="run,step,count\n0,0,5\n"):
        path = tmp_path / name
        path.mkdir()
        for table, text in (("runs.csv", runs), ("counts.csv", counts)):
            if text is not None:
                (path / table).write_text(text)
        return path

    runs, counts = trelvane.read_sweep(folder("whole"))
    assert (len(runs), list(counts.columns)) == (1, ["run", "step", "count"])
    fifo = folder("fifo", runs=None)
    os.mkfifo(fifo / "runs.csv")  # read, it would wait for a writer for ever
    device = folder("device", counts=None)
    (device / "counts.csv").symlink_to("/dev/zero")  # read, it would never end
    cut = folder("cut", counts="run,step,count\n0,0,5\n0,1,")
    for path, message in [
        (fifo, f"'{fifo}/runs.csv' is not a regular file"),
        (device, f"'{device}/counts.csv' is not a regular file"),
        (cut, f"'{cut}/counts.csv' ends inside a row"),
    ]:
        with pytest.raises(ValueError, match=f"^{re.escape(message)}"):
            trelvane.read_sweep(path)
    with pytest.raises(FileNotFoundError):
        trelvane.read_sweep(folder("empty", runs=None, counts=None))


SAMPLED = {
    "steps": 80,
    "repetitions": 2,
    "seed": 3,
    "fixed": {"cell-size": 10, "agents": 40},
    "sample": {
        "method": "sobol",
        "samples": 4,
        "ranges": {"evaporation": {"from": 0.1, "to": 0.6}, "angle": {"from": 10, "to": 90}},
    },
}


def test_a_sampled_sweep_is_analysed_as_the_command_analyses_it(tmp_path, sweep_tool):
    runs, _ = trelvane.sweep(SAMPLED, out=tmp_path / "sobol", jobs=2)
    # Saltelli's scheme: N (D + 2) combinations, each repeated.
    assert len(runs) == 4 * (2 + 2) * 2
    design = pd.read_csv(tmp_path / "sobol" / "design.csv")
    assert list(design.columns) == ["evaporation", "angle"] and len(design) == 16
    frame = trelvane.analyze(tmp_path / "sobol")
    assert frame.attrs["method"] == "sobol" and frame.attrs["runs_without_value"] == 0
    assert list(frame.parameter) == ["evaporation", "angle"]
    sweep_tool("analyze", tmp_path / "sobol")
    written = pd.read_csv(tmp_path / "sobol" / "sensitivity.csv", float_precision="round_trip")
    pd.testing.assert_frame_equal(frame, written, check_exact=True)
    assert (tmp_path / "sobol" / "sensitivity.png").stat().st_size > 0


def test_analyze_refuses_a_sweep_without_a_sampled_design(tmp_path):
    trelvane.sweep(EXPERIMENT, out=tmp_path / "full", jobs=2)
    with pytest.raises(ValueError, match="no sampled design"):
        trelvane.analyze(tmp_path / "full")
