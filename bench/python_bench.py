#!/usr/bin/python3
"""The Python module's speed beside the batch runner's, as medians of alternating rounds.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build/batch/trelvane-batch [ROUNDS]

- w.step(10000) on the default world against trelvane-batch --steps 10000, per step; the batch
  runner's own figure (its summary line) leaves out its start and its files. Once with a world
  that keeps its picture (the default), once with World(..., pictures=False), which steps as the
  batch runner does when it writes no picture and no saved world.
- a loop of 10,000 w.step() calls against one w.step(10000): the cost of a call above its step,
  on the default world and on the smallest (cell size 10, no agents), whose step takes about a
  microsecond, so that the call's cost is not lost in the noise of the steps' time.
- w.marks on the largest grid (cell size 1) and on the smallest (cell size 10): no copy, so the
  same.
"""

import re
import statistics
import subprocess
import sys
import time

import trelvane

STEPS = 10_000


def batch_seconds_per_step(batch):
    line = subprocess.run(
        [batch, "--seed", "1", "--steps", str(STEPS)], capture_output=True, text=True, check=True
    ).stdout
    return 1 / int(re.search(r"(\d+) steps per second", line).group(1))


def module_seconds_per_step(**parameters):
    world = trelvane.World(1, **parameters)
    started = time.perf_counter()
    world.step(STEPS)
    return (time.perf_counter() - started) / STEPS


def loop_seconds_per_step(**parameters):
    world = trelvane.World(1, **parameters)
    step = world.step
    started = time.perf_counter()
    for _ in range(STEPS):
        step()
    return (time.perf_counter() - started) / STEPS


def marks_seconds(cell_size, calls=100_000):
    world = trelvane.World(1, cell_size=cell_size)
    started = time.perf_counter()
    for _ in range(calls):
        world.marks
    return (time.perf_counter() - started) / calls


def main():
    batch = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    figures = {
        name: []
        for name in ["batch", "step(n)", "no pictures", "loop", "small step(n)", "small loop"]
    }
    figures.update({"marks 1": [], "marks 10": []})
    small = dict(cell_size=10, agents=0)
    for _ in range(rounds):
        figures["batch"].append(batch_seconds_per_step(batch))
        figures["step(n)"].append(module_seconds_per_step())
        figures["no pictures"].append(module_seconds_per_step(pictures=False))
        figures["loop"].append(loop_seconds_per_step())
        figures["small step(n)"].append(module_seconds_per_step(**small))
        figures["small loop"].append(loop_seconds_per_step(**small))
        figures["marks 1"].append(marks_seconds(1))
        figures["marks 10"].append(marks_seconds(10))
    median = {name: statistics.median(values) for name, values in figures.items()}
    ratios = [m / b for m, b in zip(figures["step(n)"], figures["batch"])]
    hidden_ratios = [m / b for m, b in zip(figures["no pictures"], figures["batch"])]
    overheads = [loop - whole for loop, whole in zip(figures["loop"], figures["step(n)"])]
    small_overheads = [
        loop - whole for loop, whole in zip(figures["small loop"], figures["small step(n)"])
    ]
    print(f"medians of {rounds} alternating rounds")
    print(f"trelvane-batch          {median['batch'] * 1e6:7.2f} us a step")
    print(f"w.step({STEPS})         {median['step(n)'] * 1e6:7.2f} us a step")
    print(f"  ratio to the batch    {statistics.median(ratios):7.3f} (per round: "
          + ", ".join(f"{r:.3f}" for r in ratios) + ")")
    print(f"pictures=False          {median['no pictures'] * 1e6:7.2f} us a step")
    print(f"  ratio to the batch    {statistics.median(hidden_ratios):7.3f} (per round: "
          + ", ".join(f"{r:.3f}" for r in hidden_ratios) + ")")
    print(f"{STEPS} x w.step()      {median['loop'] * 1e6:7.2f} us a step")
    print(f"  cost of a call        {statistics.median(overheads) * 1e6:7.2f} us above its step")
    print(f"smallest world: w.step({STEPS}) {median['small step(n)'] * 1e6:.2f} us a step, "
          f"{STEPS} x w.step() {median['small loop'] * 1e6:.2f} us")
    print(f"  cost of a call        {statistics.median(small_overheads) * 1e6:7.2f} us above its step")
    print(f"w.marks, cell size 1    {median['marks 1'] * 1e6:7.2f} us (404 x 404 cells)")
    print(f"w.marks, cell size 10   {median['marks 10'] * 1e6:7.2f} us (40 x 40 cells)")


if __name__ == "__main__":
    main()
