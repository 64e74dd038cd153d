"""Starts the built Kellora on a small screen at a large scale and checks that its window opens
inside the screen: a 1400x900 screen at 150 % gives 933x600 logical units, less than the 1280x720
the window wants, so the window opens at its origin with its size cut to the screen.

Runs inside an X server of that size (xvfb-run), without a window manager.
"""

import os
import subprocess
import tempfile
import time

from Xlib import display

from installed_package_test import DEADLINE_SECONDS, built_kellora, close_window, fail, find_window, wait_for


def main():
    kellora = built_kellora()

    x = display.Display()
    screen = x.screen()
    width, height = screen.width_in_pixels, screen.height_in_pixels
    with tempfile.TemporaryDirectory() as work:
        environment = dict(os.environ, HOME=work, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR="1.5")
        process = subprocess.Popen([kellora], env=environment)
        try:
            window = wait_for("the Kellora window", lambda: find_window(x, "Kellora"))
            end = time.monotonic() + DEADLINE_SECONDS

            def placement():
                geometry = window.get_geometry()
                return (geometry.x, geometry.y, geometry.width, geometry.height)

            # The toolkit may map the window before its last move or resize reaches the server.
            while placement()[2] >= width and time.monotonic() < end:
                time.sleep(0.2)
            left, top, shown_width, shown_height = placement()
            if (left, top) != (15, 15):
                fail("the window opens at %s, expected at (15, 15)" % ((left, top),))
            if left + shown_width > width or top + shown_height > height:
                fail("the window %s does not fit the %dx%d screen" % (placement(), width, height))
            # Cut to the screen with the margin of its origin on each side, not shrunk further.
            if shown_width < width - 40 or shown_height < height - 40:
                fail("the window %s is smaller than the %dx%d screen allows" % (placement(), width, height))

            close_window(x, window, process)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    x.close()
    print("on a %dx%d screen at 150 %% the window opens inside the screen" % (width, height))


if __name__ == "__main__":
    main()
