"""The notebook of the docs runs from start to end, so that it never rots."""

import json
import pathlib
import subprocess
import sys

NOTEBOOK = pathlib.Path(__file__).parents[2] / "docs" / "examples" / "trails.ipynb"


def test_the_example_notebook_runs(tmp_path):
    finished = subprocess.run(
        [sys.executable, "-m", "nbconvert", "--to", "notebook", "--execute",
         "--output-dir", str(tmp_path), str(NOTEBOOK)],
        check=False, capture_output=True, text=True,
    )
    assert finished.returncode == 0, finished.stderr
    executed = json.loads((tmp_path / NOTEBOOK.name).read_text())
    kinds = [
        kind
        for cell in executed["cells"]
        for output in cell.get("outputs", [])
        for kind in output.get("data", {})
    ]
    assert kinds.count("image/png") >= 5  # the world, the marks and three charts
    assert "text/html" in kinds  # the tables and the animation
