"""Ctrl+C in a long step stops it between steps, and the world goes on consistently."""

import os
import re
import signal
import threading

import numpy as np
import pytest
from conftest import agent_table

import trelvane


def interrupt_once_stepping(world, during=None):
    """Sends SIGINT to this process from a thread as soon as the world has made a step."""

    def send():
        while world.step_count == 0:
            pass
        if during:
            during()
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=send)
    thread.start()
    return thread


def test_ctrl_c_stops_a_long_step_between_steps():
    world = trelvane.World(31)
    refusals = []
    shown = []

    def touch_the_world():
        shown.append(repr(world))  # a repr never raises
        try:
            world.count
        except RuntimeError as error:
            refusals.append(str(error))

    thread = interrupt_once_stepping(world, touch_the_world)
    with pytest.raises(KeyboardInterrupt):
        world.step(10**12)
    thread.join()
    assert refusals == ["the world is busy: another thread is stepping it"]
    busy = r"<trelvane.World seed 31, 67 x 67 cells, \d+ steps, busy stepping>"
    assert re.fullmatch(busy, shown[0])
    stopped_at = world.step_count
    assert 0 < stopped_at < 10**12
    world.step(5)  # goes on as a world that was never stopped
    straight = trelvane.World(31)
    straight.step(stopped_at + 5)
    np.testing.assert_array_equal(world.marks, straight.marks)
    np.testing.assert_array_equal(agent_table(world), agent_table(straight))
    np.testing.assert_array_equal(world.picture(), straight.picture())


def test_a_run_stops_where_the_programs_own_signal_handler_raises():
    class Stop(Exception):
        pass

    def stop(number, frame):
        raise Stop()

    world = trelvane.World(32)
    previous = signal.signal(signal.SIGINT, stop)
    try:
        thread = interrupt_once_stepping(world)
        with pytest.raises(Stop):
            world.run(10**12)
        thread.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert 0 < world.step_count < 10**12
