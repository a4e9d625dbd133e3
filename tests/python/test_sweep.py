"""trelvane.sweep runs trelvane-sweep's own code: the same tables as the command."""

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


def test_a_bad_experiment_is_refused_with_the_commands_message(tmp_path):
    with pytest.raises(ValueError, match=r"experiment.*evaporation.*out of range"):
        trelvane.sweep({"vary": {"evaporation": [0.1, 2]}}, out=tmp_path / "bad")
    with pytest.raises(ValueError, match="jobs must be 1 or more"):
        trelvane.sweep(EXPERIMENT, out=tmp_path / "bad", jobs=0)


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
    assert frame.attrs["method"] == "sobol"
    assert list(frame.parameter) == ["evaporation", "angle"]
    sweep_tool("analyze", tmp_path / "sobol")
    written = pd.read_csv(tmp_path / "sobol" / "sensitivity.csv", float_precision="round_trip")
    pd.testing.assert_frame_equal(frame, written, check_exact=True)
    assert (tmp_path / "sobol" / "sensitivity.png").stat().st_size > 0


def test_analyze_refuses_a_sweep_without_a_sampled_design(tmp_path):
    trelvane.sweep(EXPERIMENT, out=tmp_path / "full", jobs=2)
    with pytest.raises(ValueError, match="no sampled design"):
        trelvane.analyze(tmp_path / "full")
