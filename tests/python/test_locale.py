"""A caller's locale, set with locale.setlocale, changes nothing in the files: numbers keep the
'.' that the tables' readers expect, whatever the language's decimal sign."""

import csv
import locale
import os
import re
import subprocess

import pytest

import trelvane

# Locales whose decimal sign is a comma, the first installed one is taken.
COMMA_LOCALES = ["de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "es_ES.UTF-8"]


@pytest.fixture
def comma_locale(tmp_path_factory):
    """LC_ALL set to a comma-decimal locale for the test's time: an installed one, or else
    de_DE.UTF-8 built with localedef (from Debian's locales package) into a folder of the test's
    own that LOCPATH names, which needs no root."""
    previous = locale.setlocale(locale.LC_ALL)
    name = next((n for n in COMMA_LOCALES if _can_set(n)), None)
    if name is None:
        folder = tmp_path_factory.mktemp("locales")
        try:
            built = subprocess.run(
                ["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                capture_output=True, text=True, check=False,
            )
        except FileNotFoundError:
            pytest.skip("no comma-decimal locale is installed, and there is no localedef")
        os.environ["LOCPATH"] = str(folder)
        name = "de_DE.UTF-8"
        if not _can_set(name):
            os.environ.pop("LOCPATH")
            pytest.skip(
                "no comma-decimal locale is installed, and localedef could not build one (is "
                f"Debian's locales package installed?): {built.stderr.strip()}"
            )
    try:
        assert locale.localeconv()["decimal_point"] == ","
        yield name
    finally:
        locale.setlocale(locale.LC_ALL, previous)
        os.environ.pop("LOCPATH", None)


def _can_set(name):
    try:
        locale.setlocale(locale.LC_ALL, name)
        return True
    except locale.Error:
        return False


EXPERIMENT = {
    "steps": 40,
    "repetitions": 2,
    "seed": 8,
    "fixed": {"cell-size": 10, "agents": 60},
    "vary": {"evaporation": [0.15, 0.3]},
    "record": {"every": 4, "measures": ["trail_cells", "directness"]},
}
DECIMAL = re.compile(r"-?\d+(\.\d+)?")


def test_a_sweep_writes_the_tables_of_the_c_locale(tmp_path, sweep_tool, comma_locale):
    trelvane.sweep(EXPERIMENT, out=tmp_path / "comma", jobs=2)
    locale.setlocale(locale.LC_ALL, "C")
    experiment_file = tmp_path / "experiment.toml"
    experiment_file.write_text(trelvane._experiment_text(EXPERIMENT))
    sweep_tool(experiment_file, "--out", tmp_path / "c", "--quiet")
    for name in ("runs.csv", "counts.csv"):
        rows = list(csv.reader(open(tmp_path / "comma" / name, newline="")))
        header = rows[0]
        assert all(len(row) == len(header) for row in rows), f"{name}: a row of other columns"
        words = ("selection", "status", "message")
        numbers = [i for i, column in enumerate(header) if column not in words]
        for row in rows[1:]:
            for i in numbers:
                assert row[i] in ("", "true", "false") or DECIMAL.fullmatch(row[i]), (
                    f"{name}: {header[i]} is {row[i]!r}"
                )
    counts = [(tmp_path / folder / "counts.csv").read_bytes() for folder in ("comma", "c")]
    assert counts[0] == counts[1]
    without_seconds = [
        [row[:-1] for row in csv.reader(open(tmp_path / folder / "runs.csv", newline=""))]
        for folder in ("comma", "c")
    ]
    assert without_seconds[0] == without_seconds[1]
