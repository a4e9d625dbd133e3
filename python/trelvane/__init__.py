"""Trelvane's trail-formation engine in Python.

A ``World`` is set up and stepped exactly as ``trelvane-batch`` does it: the same seed and
parameters give the same marks, agents and picture. Its marks are a numpy array onto the engine's
own storage, its runs pandas tables, and in a notebook it shows its picture.

    >>> import trelvane
    >>> w = trelvane.World(seed=1, evaporation=0.2)
    >>> w.step(1000)
    >>> w.marks.shape
    (67, 67)

``sweep`` runs a parameter sweep with ``trelvane-sweep``'s own code and ``read_sweep`` reads a
finished one's tables. The guide is docs/python.md.
"""

from __future__ import annotations

import errno
import io
import numbers
import os
import re
import stat
import tempfile
import warnings
from collections.abc import Iterable

import numpy as np

from . import _trelvane

__version__ = _trelvane.VERSION
__all__ = ["World", "animate", "sweep", "read_sweep", "sweep_table", "analyze", "MAX_STEP_COUNT", "MAX_JOBS"]

# The most steps a world runs since its setup; a call that would pass it is refused before its
# first step.
MAX_STEP_COUNT: int = _trelvane.MAX_STEP_COUNT
# The most worlds a sweep runs at once, as trelvane-sweep --jobs allows.
MAX_JOBS: int = _trelvane.MAX_JOBS

# The keyword arguments of World and the batch runner's options that check them, so that a bad
# value gets the batch runner's message, with the Python name in front.
_SETUP_OPTIONS = {
    "seed": "--seed",
    "cell_size": "--cell-size",
    "agents": "--agents",
    "knows_center": "--knows-center",
}
_STEP_OPTIONS = {
    "angle": "--angle",
    "wiggle": "--wiggle",
    "strength": "--strength",
    "evaporation": "--evaporation",
    "sniff": "--sniff",
    "visibility": "--visibility",
    "selection": "--selection",
    "diffuse": "--diffuse",
}
_FLAGS = {"knows_center", "diffuse"}
_NAMES = {option: name for name, option in {**_SETUP_OPTIONS, **_STEP_OPTIONS}.items()}
_MAX_MARK = 2**31 - 1


def _python_message(message: str) -> str:
    """The batch runner's message with the keyword's name instead of the option's."""
    option, separator, rest = message.partition(": ")
    if separator and option in _NAMES:
        return f"{_NAMES[option]}: {rest}"
    return message


def _check_flag(name: str, value) -> None:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")


def _option_text(name: str, value) -> str:
    """A keyword's value as the batch runner's option would be written."""
    if name in _FLAGS:
        _check_flag(name, value)
        return "true" if value else "false"
    if name == "selection":
        if not isinstance(value, str):
            raise TypeError(f"selection must be 'roulette' or 'hill', not {value!r}")
        return value
    # A bool is an int to Python, and a text such as "45" a number to the command line; either
    # here is a mistake, as is a float for a whole number.
    if isinstance(value, (bool, np.bool_, str)):
        kind = "a number" if name == "evaporation" else "a whole number"
        raise TypeError(f"{name} must be {kind}, not {value!r}")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if name == "evaporation" and isinstance(value, numbers.Real):
        # 0.1 + 0.2 is 0.30000000000000004: a float that close to hundredths means them.
        hundredths = float(value) * 100
        if abs(hundredths - round(hundredths)) < 1e-6:
            return repr(round(hundredths) / 100)
        return repr(float(value))
    kind = "a number" if name == "evaporation" else "a whole number"
    raise TypeError(f"{name} must be {kind}, not {value!r}")


def _checked(call, *arguments):
    try:
        return call(*arguments)
    except ValueError as error:
        raise ValueError(_python_message(str(error))) from None


def _step_parameter(name: str, doc: str) -> property:
    option = _STEP_OPTIONS[name]

    def get(self):
        return self._parameters[name]

    def set_(self, value):
        _checked(self._set_parameter, option, _option_text(name, value))

    return property(get, set_, doc=doc)


def _setup_parameter(name: str, doc: str) -> property:
    def get(self):
        return self._parameters[name]

    def set_(self, value):
        raise AttributeError(f"{name} is read only: only a new setup reads it; make a new World")

    return property(get, set_, doc=doc)


def _restore_world(cls, saved: bytes):
    """A world of class cls from a saved world's bytes: how pickle and deepcopy rebuild one."""
    world = cls.__new__(cls)
    _trelvane.World.__init__(world, saved=saved)
    return world


class World(_trelvane.World):
    """A world of the simulation, set up as ``trelvane-batch`` sets it up.

    Stepped n times, it has the marks, agents and picture of
    ``trelvane-batch --seed SEED ... --steps n``. A bad value raises ValueError with the batch
    runner's message, naming the parameter; a value of the wrong type raises TypeError.

    Read at the setup only (read-only attributes afterwards):

    seed : int, 0 to 2**64 - 1, or None
        The generator's seed; its k-th reseed uses seed + k. None takes one from the clock; it is
        kept in ``seed``.
    cell_size : int, 1 to 10
        The edge of a cell in pixels of the 404 x 404 picture; the grid has round(404 / cell_size)
        rows and columns.
    agents : int, at most 1000000
        How many agents the setup makes; 0 or less gives none. ``len(w.agents)`` tells later.
    knows_center : bool
        Outbound agents aim at the center instead of keeping their heading.

    Read at every step (attributes that may be changed between steps, as the window's scroll bars
    change them):

    angle : int, 0 to 180
        Half the width of the sector an agent smells, and how far it turns when walking at
        random, in degrees.
    wiggle : int, 0 to 180
        How far an agent that follows the smell turns at random around the chosen cell, degrees.
    strength : int, 0 to 100
        The mark an agent on its way home adds to each cell it leaves.
    evaporation : float, 0 to 1 with at most two decimals
        How fast marks evaporate: each step a mark loses round(10 * evaporation).
    sniff : int, 0 to 100
        The total smell at or below which an agent walks at random.
    visibility : int, 0 to 255
        The mark a cell must exceed to show grey and to be counted.
    selection : "roulette" or "hill"
        How an agent follows a strong enough smell: a cell picked in proportion to its mark, or
        the strongest.
    diffuse : bool
        Each step, every mark becomes the damped mean of its eight neighbours.

    arena : path or None
        An arena file (TOML with its map, as ``trelvane-batch --arena`` reads it): the world is
        built on its layout instead of the default world's, on a grid of the arena's columns and
        rows whatever the cell size, which sets only the picture's scale (columns x cell_size
        pixels wide; take cell_size=1 for a large arena). A file that cannot be read raises
        OSError; one that is refused, ValueError naming the file, the place and the reason.
        ``walls``, ``goals``, ``homes``, ``regions`` and ``region_names`` show the layout of
        any world, arena or not.
    pictures : bool
        False makes a world that keeps no picture, and steps as fast as ``trelvane-batch``
        without ``--picture`` or ``--save``: its marks, agents, counts and measures are the same,
        but ``picture``, ``save``, ``animate``, pickle and copy refuse it (RuntimeError).

    ``World.load(path)`` opens a saved world (of the window, ``trelvane-batch --save`` or
    ``save``); pickle and copy.deepcopy go through the same bytes.
    """

    def __init__(
        self,
        seed: int | None = None,
        *,
        cell_size: int = 6,
        agents: int = 200,
        knows_center: bool = False,
        angle: int = 45,
        wiggle: int = 25,
        strength: int = 50,
        evaporation: float = 0.5,
        sniff: int = 15,
        visibility: int = 50,
        selection: str = "hill",
        diffuse: bool = False,
        arena: str | os.PathLike | None = None,
        pictures: bool = True,
    ):
        # pybind11 would ignore a second call without a word, leaving the old world in place.
        if self._is_set_up():
            raise RuntimeError("a World is set up once; make a new one with trelvane.World(...)")
        given = dict(
            seed=seed,
            cell_size=cell_size,
            agents=agents,
            knows_center=knows_center,
            angle=angle,
            wiggle=wiggle,
            strength=strength,
            evaporation=evaporation,
            sniff=sniff,
            visibility=visibility,
            selection=selection,
            diffuse=diffuse,
        )
        arguments = []
        for name, value in given.items():
            option = _SETUP_OPTIONS.get(name) or _STEP_OPTIONS[name]
            if name == "seed" and value is None:
                continue
            text = _option_text(name, value)
            if name in _FLAGS:
                if value:
                    arguments.append(option)
            else:
                arguments += [option, text]
        _check_flag("pictures", pictures)
        if arena is not None:
            arena = os.fspath(arena)
        _checked(super().__init__, arguments, pictures, arena)

    @classmethod
    def load(cls, path: str | os.PathLike, *, pictures: bool = True) -> "World":
        """Opens a saved world, which goes on exactly where it stood.

        The file may come from the window, ``trelvane-batch --save`` or ``World.save``. A file
        that cannot be read raises OSError; one that is not a sound world file, ValueError.
        ``pictures=False`` drops its picture, as for a new World.
        """
        _check_flag("pictures", pictures)
        world = cls.__new__(cls)
        _trelvane.World.__init__(world, path=os.fspath(path), pictures=pictures)
        return world

    def save(self, path: str | os.PathLike) -> None:
        """Saves the world to a file that the window, ``trelvane-batch --load`` and
        ``World.load`` open. The file is written through a temporary one, so a failed write
        (raised as OSError, naming the file and the reason) leaves an old file as it was."""
        self._save(os.fspath(path))

    def __reduce__(self):
        return (_restore_world, (type(self), self._saved_bytes()))

    def __deepcopy__(self, memo):
        return _restore_world(type(self), self._saved_bytes())

    def __repr__(self) -> str:
        # Never raises: a debugger or a log may show a world that another thread steps.
        if not self._is_set_up():
            return "<trelvane.World, not set up>"
        seed = "no seed" if self.seed is None else f"seed {self.seed}"
        rows, columns = self.grid_shape
        count = self._count_if_free()
        counted = "busy stepping" if count is None else f"{count} marked cells"
        pictures = "" if self.pictures else ", no pictures"
        return (
            f"<trelvane.World {seed}, {columns} x {rows} cells, {self.step_count} steps, "
            f"{counted}{pictures}>"
        )

    def _repr_png_(self) -> bytes | None:
        """The picture as PNG, for notebooks; None (the text instead) for a world without
        pictures or one that another thread steps."""
        if not self.pictures:
            return None
        try:
            return self._picture_png()
        except RuntimeError:
            return None

    def run(
        self,
        steps: int,
        every: int = 1,
        measures: bool | Iterable[str] = True,
        trail_threshold: int | None = None,
        stop_when: str | None = None,
    ):
        """Runs the steps and returns a pandas DataFrame of the recorded steps, the rows of
        ``trelvane-batch --measures FILE --measure-every every`` for the same steps. Steps that
        would take the world past ``MAX_STEP_COUNT`` are refused (ValueError) before the first.

        The recorded steps are every every-th since the setup (those whose number plus one ``every``
        divides) and the last one run. The columns are ``step`` (the step's number, 0 for the first
        step after the setup, as in ``trelvane-batch --counts``), ``count`` (the chart's count of
        the step) and the measures of trail formation: ``trail_cells``, ``center_arrivals``,
        ``home_arrivals``, ``returning``, ``mark_total``, ``trail_components``, ``specks``,
        ``largest_trail``, ``sites_joined``, ``trail_length``, ``directness``, ``detour``,
        ``followable``, ``round_trip_steps`` and ``idle_agents`` (docs/model.md defines them), and
        for each region of an arena, in order, ``trail_cells_<region>`` and ``agents_<region>``.
        ``measures`` picks them: True for all, False
        for none, or a list of names, whose columns follow in its order. ``directness`` and
        ``detour`` are floats, NaN where they are undefined. The network measures (from
        ``trail_components`` on) search the trail network at every recorded step; the others cost
        nothing. ``trail_threshold`` is the mark a trail cell must exceed, the visibility threshold
        when None, as ``trelvane-batch --trail-threshold``. Ctrl+C stops the run between steps, as
        it stops ``step``.

        ``center_arrivals`` and ``home_arrivals`` sum the events since the previous recorded row
        (the first row: since the call began), so the column sums to the call's events whatever
        ``every`` is; ``round_trip_steps`` is the mean length of the round trips that ended in
        that interval (NaN when none did), and ``idle_agents`` the agents that arrived nowhere in
        the last ``2 * max(grid_shape)`` steps, counted since the world's setup (or load).

        ``stop_when`` (``"sites_joined >= 10"``; comparisons joined by ``and``) ends the run after
        the first step where it holds, checked at every step; that step is the last row, and
        ``df.attrs["stopped_at"]`` is its number (None when it never held). A network measure in
        it is searched at every step. A malformed condition raises ValueError saying where.
        """
        import pandas as pd

        if measures is True:
            names = list(_trelvane.MEASURES) + list(self._region_measures)
        elif measures is False:
            names = []
        elif isinstance(measures, str):
            raise TypeError(f"measures must be True, False or a list of names, not {measures!r}")
        else:
            names = list(measures)
        columns = self._run(steps, every, names, trail_threshold, stop_when or "")
        stopped_at = columns.pop("_stopped_at")
        frame = pd.DataFrame(columns)
        frame.attrs["stopped_at"] = stopped_at
        return frame

    @property
    def star_length(self) -> int:
        """The direct way system's length: the cells between each site and the nearest center
        cell, summed over the ten sites (``site_cells``), never across the edges. In an arena:
        over its homes, to the nearest goal cell, along the shortest route around the walls."""
        return self._layout[0]

    @property
    def tree_length(self) -> int:
        """The minimal detour system's length: the minimum spanning tree of the sites and the
        center block, each edge the cells between its ends, never across the edges. In an arena:
        of its homes and its goal cells (one node), along routes around the walls."""
        return self._layout[1]

    @property
    def sites_joined_at_setup(self) -> int:
        """Sites joined to the center by site and center cells alone, before any trail."""
        return self._layout[2]

    def paint(self, column: int, row: int) -> None:
        """Paints the strongest mark, 255, on a cell, as a drag with the left mouse button does.

        The cell shows it from the next step on. A cell off the grid raises IndexError.
        """
        self._paint(column, row, False)

    def wipe(self, column: int, row: int) -> None:
        """Wipes a cell's mark down to 1, as a drag with the right mouse button does; the
        picture shows it at once. A cell off the grid raises IndexError."""
        self._paint(column, row, True)

    def set_marks(self, marks) -> None:
        """Copies new marks in: whole numbers 0 to 2**31 - 1 in an array of ``grid_shape``.

        Like painting, the new marks show in the picture from the next step on.
        """
        array = np.asarray(marks)
        if array.shape != self.grid_shape:
            raise ValueError(
                f"marks must have the grid's shape {self.grid_shape} (rows, columns), "
                f"not {array.shape}"
            )
        if array.dtype.kind not in "iu":
            raise TypeError(f"marks must be whole numbers, not {array.dtype}")
        if array.size and (array.min() < 0 or array.max() > _MAX_MARK):
            raise ValueError(
                f"marks must be 0 to {_MAX_MARK}, not {array.min()} to {array.max()}"
            )
        self._set_marks(np.ascontiguousarray(array, dtype=np.int32))

    cell_size = _setup_parameter("cell_size", "The edge of a cell in pixels, 1 to 10 (read only).")
    knows_center = _setup_parameter(
        "knows_center", "Whether outbound agents aim at the center (read only)."
    )
    angle = _step_parameter("angle", "The angle threshold in degrees, 0 to 180.")
    wiggle = _step_parameter("wiggle", "The wiggle threshold in degrees, 0 to 180.")
    strength = _step_parameter("strength", "The mark strength, 0 to 100.")
    evaporation = _step_parameter(
        "evaporation", "The evaporation rate, 0 to 1 with at most two decimals."
    )
    sniff = _step_parameter("sniff", "The sniff threshold, 0 to 100.")
    visibility = _step_parameter("visibility", "The visibility threshold, 0 to 255.")
    selection = _step_parameter("selection", 'How agents follow the smell: "roulette" or "hill".')
    diffuse = _step_parameter("diffuse", "Whether the chemicals diffuse.")


def _frame_offsets(steps: int, every: int) -> list[int]:
    """The steps after which animate takes a frame, counted from its start: 0 (the world as it
    stands), every every-th step, and the last step."""
    offsets = list(range(0, steps + 1, every))
    if offsets[-1] != steps:
        offsets.append(steps)
    return offsets


def animate(world: World, steps: int, every: int = 10, *, interval: int = 100):
    """Steps the world ``steps`` times and returns an animation of its picture for a notebook.

    The frames are those of ``trelvane-batch --movie --movie-every every``: the world as it stands
    when the call starts, then the world after every ``every``-th step, and always the world after
    the last step. So ``animate(w, 25, every=10)`` runs 25 steps and shows the worlds after 0, 10,
    20 and 25 of them; ``animate(w, 5, every=10)`` runs 5 and shows two frames. ``interval`` is the
    time between frames in milliseconds. The animation is matplotlib's FuncAnimation as HTML with
    its own player (no video encoder needed); outside IPython the HTML text itself is returned.
    Steps that would take the world past ``MAX_STEP_COUNT`` are refused before the first.
    """
    world._check_steps("steps", steps)
    if isinstance(every, (bool, np.bool_)) or not isinstance(every, numbers.Integral):
        raise TypeError(f"every must be a whole number, not {every!r}")
    if every < 1:
        raise ValueError(f"every must be 1 or more, not {every}")
    from matplotlib.animation import FuncAnimation
    from matplotlib.figure import Figure

    figure = Figure(figsize=(4, 4))
    axes = figure.add_axes([0, 0, 1, 1])
    axes.set_axis_off()
    image = axes.imshow(world.picture())
    first = world.step_count

    # Frames may be drawn more than once; each brings the world to its own step and no further.
    def show(offset):
        behind = first + offset - world.step_count
        if behind > 0:
            world.step(behind)
        image.set_data(world.picture())
        return (image,)

    animation = FuncAnimation(
        figure, show, frames=_frame_offsets(int(steps), int(every)), interval=interval, blit=True
    )
    html = animation.to_jshtml()
    try:
        from IPython.display import HTML
    except ImportError:
        return html
    return HTML(html)


def _read_table(path: str, **read_csv):
    """One table of a sweep folder as a DataFrame, read as the command reads it: only a regular
    file (a FIFO would block, a device such as /dev/zero never end), and only whole rows. A row
    without its line break is one that a sweep was writing when it was stopped, or is writing
    now."""
    import pandas as pd

    # O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)
    with os.fdopen(descriptor, "rb") as file:
        mode = os.fstat(descriptor).st_mode
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(errno.EISDIR, "is a folder, not a table", path)
        if not stat.S_ISREG(mode):
            raise ValueError(f"'{path}' is not a regular file")
        table = file.read()
    if table and not table.endswith(b"\n"):
        raise ValueError(
            f"'{path}' ends inside a row: a sweep was stopped while writing it, or is writing "
            f"it now; the sweep's command (or trelvane.sweep) run again completes it"
        )
    return pd.read_csv(io.BytesIO(table), **read_csv)


def read_sweep(directory: str | os.PathLike):
    """A finished sweep's tables as pandas DataFrames: (runs, counts).

    ``runs`` has a row per run (its seed, the eleven parameters, ``trail-threshold`` when the
    experiment names it, the arena when the experiment names one, status, message, final_count,
    mean_count, seconds); ``counts`` the count of every recorded step of every done run, with
    the varied parameters beside it. The guide to the columns is docs/sweeps.md. A table that is
    not a regular file, or whose last row is cut short, raises ValueError. The statistics per
    combination, with confidence intervals, are ``sweep_table(directory)``; the pair stays two
    tables so that ``runs, counts = read_sweep(...)`` keeps working.
    """
    directory = os.fspath(directory)
    runs = _read_table(os.path.join(directory, "runs.csv"), keep_default_na=False)
    counts = _read_table(os.path.join(directory, "counts.csv"))
    return runs, counts


def analyze(directory: str | os.PathLike, output: str = "mean_count", resamples: int = 1000):
    """The sensitivity of a finished sampled sweep's output to each parameter, as a DataFrame.

    The same numbers as ``trelvane-sweep analyze DIR --output OUTPUT``, which also writes them
    to ``sensitivity.csv`` with a chart; this reads the folder and writes nothing. The columns
    follow the experiment's ``[sample] method``: for ``"sobol"`` S1 and ST with their 95%
    bootstrap intervals (``S1_low``, ``S1_high``, ``ST_low``, ``ST_high``); for ``"morris"``
    ``mu_star`` with its interval, ``mu`` and ``sigma``; for ``"lhs"`` the standardised
    regression coefficient ``src`` and the fit's ``r_squared``. An index that the outputs cannot
    give is NaN. The frame's ``attrs["method"]`` names the method. Runs whose output is empty (a
    measure undefined in them) are left out as the command leaves them out; ``attrs`` counts
    them, ``"runs_without_value"``, and the combinations that have none with a value,
    ``"combinations_without_value"``. A sweep without ``[sample]``, with runs that are not done,
    without the column, or with the column empty in every run raises ValueError.
    """
    import pandas as pd

    if not isinstance(output, str):
        raise TypeError(f"output must be a column name, not {type(output).__name__}")
    if isinstance(resamples, bool) or not isinstance(resamples, numbers.Integral):
        raise TypeError(f"resamples must be a whole number, not {type(resamples).__name__}")
    if not 10 <= resamples <= 1_000_000:
        raise ValueError(f"resamples must be from 10 to 1000000, not {resamples}")
    method, columns, runs_without, combinations_without = _trelvane._analyze(
        os.fspath(directory), output, int(resamples))
    frame = pd.DataFrame(columns)
    frame.attrs["method"] = method
    frame.attrs["runs_without_value"] = runs_without
    frame.attrs["combinations_without_value"] = combinations_without
    return frame


def sweep_table(directory: str | os.PathLike, measure: str | None = None,
                bootstrap: int = 0, seed: int = 1):
    """``trelvane-sweep table DIR --format csv`` as a pandas DataFrame, the same numbers: per
    combination of the varied parameters, ``n``, ``mean``, ``sd`` and the 95% confidence interval
    ``ci_low``, ``ci_high`` of a run's summary in runs.csv.

    ``measure`` names it: a measure's ``mean_`` column (None: ``mean_count``), or a column such as
    ``final_sites_joined`` or ``stopped_at``. The interval is Student's t, or with ``bootstrap``
    resamples (100 or more) the percentile bootstrap from ``seed``. Failed runs and empty values
    are left out of n. A sweep without such a column raises ValueError.
    """
    import io

    import pandas as pd

    if not isinstance(bootstrap, numbers.Integral) or (bootstrap != 0 and not
                                                       100 <= bootstrap <= 1_000_000):
        raise ValueError(f"bootstrap must be 0 or 100 to 1000000, not {bootstrap!r}")
    if not isinstance(seed, numbers.Integral) or not 0 <= seed <= 2**31 - 1:
        raise ValueError(f"seed must be 0 to 2147483647, not {seed!r}")
    status, text, messages = _trelvane._sweep_table(os.fspath(directory), measure or "",
                                                    int(bootstrap), int(seed))
    if status != _trelvane.SWEEP_DONE:
        raise ValueError(messages.replace("trelvane-sweep: ", "").strip())
    return pd.read_csv(io.StringIO(text), keep_default_na=False, na_values=[""])


def _plot_program() -> str:
    """The program that draws a sweep's summary chart: in the build tree beside this package's
    folder, or where the Debian package installs it."""
    here = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(here, "..", "..", "sweep", "trelvane-sweep-plot"),
                      "/usr/libexec/trelvane/trelvane-sweep-plot"):
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return ""


def sweep(experiment, out: str | os.PathLike, jobs: int | None = None):
    """Runs a parameter sweep with ``trelvane-sweep``'s own code and returns its tables.

    ``experiment`` is an experiment file's path, or a dict of the same keys
    (``{"steps": 300, "repetitions": 2, "vary": {"evaporation": [0.1, 0.5]}}``). The sweep
    goes into the folder ``out`` and resumes what is there, as the command does; ``jobs`` runs
    that many worlds at once, 1 to ``MAX_JOBS`` as ``--jobs`` (None: one per core). Returns
    ``read_sweep(out)``. An experiment file that cannot be opened raises OSError
    (FileNotFoundError when it is missing); a bad experiment raises ValueError with the command's
    message, which for a dict names the key at fault; failed runs give a RuntimeWarning (their
    messages are in the runs table); Ctrl+C stops the runs and raises KeyboardInterrupt, and the
    same call resumes.
    """
    if jobs is not None:
        if isinstance(jobs, (bool, np.bool_)) or not isinstance(jobs, numbers.Integral):
            raise TypeError(f"jobs must be a whole number or None, not {jobs!r}")
        if not 1 <= jobs <= _trelvane.MAX_JOBS:
            raise ValueError(f"jobs must be 1 to {_trelvane.MAX_JOBS}, or None, not {jobs!r}")
    out = os.fspath(out)
    with tempfile.TemporaryDirectory(prefix="trelvane-") as folder:
        if isinstance(experiment, dict):
            path = os.path.join(folder, "experiment.toml")
            text = _experiment_text(experiment)
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
        else:
            path = os.fspath(experiment)
            # Python's own error for a file that cannot be opened, as open() raises it. Opened
            # without waiting: a FIFO, which the command then refuses, would wait for a writer.
            os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY))
        os.environ.setdefault("TRELVANE_SWEEP_PLOT", _plot_program())
        status, messages = _trelvane._sweep(path, out, int(jobs or 0))
    messages = messages.replace("trelvane-sweep: ", "").strip()
    if isinstance(experiment, dict):
        messages = _dict_messages(messages, path, text)
    if status == _trelvane.SWEEP_REFUSED:
        raise ValueError(messages)
    if status == _trelvane.SWEEP_INTERRUPTED:
        raise KeyboardInterrupt(messages)
    if status == _trelvane.SWEEP_SOME_FAILED:
        warnings.warn(messages, RuntimeWarning, stacklevel=2)
    return read_sweep(out)


def _experiment_text(experiment: dict) -> str:
    """A dict experiment as TOML; a design file or an arena named relative to the current folder
    is made absolute, since the file is read from a temporary folder."""
    import tomli_w

    def absolute(path):
        return os.path.abspath(path) if isinstance(path, (str, os.PathLike)) else path

    design = experiment.get("design")
    if isinstance(design, dict) and isinstance(design.get("file"), (str, os.PathLike)):
        experiment = {**experiment, "design": {**design, "file": absolute(design["file"])}}
    for table in ("fixed", "vary"):
        settings = experiment.get(table)
        if isinstance(settings, dict) and "arena" in settings:
            arena = settings["arena"]
            arena = [absolute(p) for p in arena] if isinstance(arena, list) else absolute(arena)
            experiment = {**experiment, table: {**settings, "arena": arena}}
    return tomli_w.dumps(experiment)


def _line_keys(text: str) -> list[str]:
    """The key that each line of _experiment_text's TOML belongs to, dotted ("vary.agents"): a
    table's header line is the table's, and the lines of a list written over several lines are
    its key's."""
    keys = []
    table = key = ""
    for line in text.splitlines():
        if header := re.fullmatch(r"\[\[?(.+?)\]\]?", line):
            table = key = header.group(1)
        elif assignment := re.match(r'("[^"]*"|[A-Za-z0-9_-]+) = ', line):
            name = assignment.group(1).strip('"')
            key = f"{table}.{name}" if table else name
        keys.append(key)
    return keys


def _dict_messages(messages: str, path: str, text: str) -> str:
    """The command's messages about the TOML file written for a dict experiment, which the user
    never saw: a place in it ("experiment.toml:7:5: ") becomes the dict's key."""
    keys = _line_keys(text)

    def key_at(place):
        line = int(place.group(1))
        if 1 <= line <= len(keys) and keys[line - 1]:
            return f"in the experiment dict at '{keys[line - 1]}': "
        return "in the experiment dict: "

    messages = re.sub(re.escape(path) + r":(\d+):\d+: ", key_at, messages)
    return messages.replace(path, "the experiment dict")
