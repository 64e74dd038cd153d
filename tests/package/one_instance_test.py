"""Starts the built Kellora more than once for one user and checks that one Kellora runs: a second
start brings the first one's window to the front and ends with exit code 0; a start with another
home (other data folders) is a Kellora of its own; a start after the first was killed is the first
again.

Runs inside an X server (xvfb-run) without a window manager: the stacking order of the windows is
the server's own, as the programs set it. The root window says that a window manager takes
activation requests (_NET_ACTIVE_WINDOW), so Kellora's request to be made the active window is
seen here as a desktop's window manager would get it.
"""

import os
import subprocess
import tempfile

from Xlib import X, Xatom, display

from installed_package_test import (DEADLINE_SECONDS, built_kellora, close_window, fail, find_window,
                                    wait_for, windows_named)


def kellora_windows(x):
    return windows_named(x, "Kellora")


def above(x, upper, lower):
    """Whether upper stands above lower among the top-level windows."""
    order = [window.id for window in x.screen().root.query_tree().children]
    return upper.id in order and lower.id in order and order.index(upper.id) > order.index(lower.id)


def main():
    kellora = built_kellora()

    x = display.Display()
    screen = x.screen()
    active_window = x.intern_atom("_NET_ACTIVE_WINDOW")
    screen.root.change_property(x.intern_atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [active_window])
    screen.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    x.sync()

    def activation_requested(window):
        while x.pending_events():
            event = x.next_event()
            if (event.type == X.ClientMessage and event.client_type == active_window and window is not None
                    and event.window.id == window.id):
                return True
        return False

    processes = []
    with tempfile.TemporaryDirectory() as work:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)

        def start(home):
            # Each home is a user's own data and cache folders; the runtime folder is shared.
            environment = dict(os.environ, HOME=os.path.join(work, home), XDG_RUNTIME_DIR=runtime,
                               QT_QPA_PLATFORM="xcb")
            for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
                environment.pop(variable, None)
            process = subprocess.Popen([kellora], env=environment)
            processes.append(process)
            return process

        try:
            first = start("ana")
            window = wait_for("the first Kellora window", lambda: find_window(x, "Kellora"))

            # Another program's window over it.
            cover = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0,
                                              screen.root_depth, background_pixel=screen.black_pixel)
            cover.map()
            cover.configure(stack_mode=X.Above)
            x.sync()
            wait_for("the other window over Kellora's", lambda: above(x, cover, window))
            activation_requested(None)  # what came before

            second = start("ana")
            try:
                code = second.wait(timeout=DEADLINE_SECONDS)
            except subprocess.TimeoutExpired:
                fail("the second start did not end: it runs as a second Kellora")
            if code != 0:
                fail("the second start ended with exit code %d" % code)
            wait_for("the first Kellora's window in front", lambda: above(x, window, cover))
            wait_for("the first Kellora's request to be the active window",
                     lambda: activation_requested(window))
            if first.poll() is not None:
                fail("the first Kellora ended")
            if len(kellora_windows(x)) != 1:
                fail("the second start opened a window: %d Kellora windows" % len(kellora_windows(x)))
            cover.destroy()
            x.sync()

            # Another home: its data and cache are its own, and so is its Kellora.
            other = start("bea")
            windows = wait_for("a window of the other home's Kellora", lambda: len(kellora_windows(x)) == 2
                               and kellora_windows(x))
            if other.poll() is not None:
                fail("the other home's Kellora ended")
            close_window(x, next(w for w in windows if w.id != window.id), other)

            # The first one killed: its lock and socket are left behind, and the next start is the first.
            first.kill()
            first.wait()
            wait_for("the killed Kellora's window gone", lambda: not kellora_windows(x))
            again = start("ana")
            window = wait_for("the window of the Kellora started after the kill",
                              lambda: find_window(x, "Kellora"))
            if again.poll() is not None:
                fail("the Kellora started after the kill ended")
            close_window(x, window, again)
        finally:
            for process in processes:
                if process.poll() is None:
                    process.kill()
                    process.wait()
    x.close()
    print("one Kellora per user: the second start brought the first window to the front and ended")


if __name__ == "__main__":
    main()
