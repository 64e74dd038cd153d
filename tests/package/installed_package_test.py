"""Makes the .deb, unpacks it into a temporary root and starts the installed Kellora there.

Runs inside an X server (xvfb-run). Checks the package's layout and metadata, that the installed
device tools read an iPhone (emulated at the protocol level: usbmuxd, lockdown, AFC), that the
`kellora` command starts the program, that its window is titled Kellora and stands at its origin
with its size (logical units times the screen scale), that it asked the (simulated) device tools
for a device, and that closing the window ends the process with exit code 0.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, error, protocol

DEADLINE_SECONDS = 120


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def make_package(build, work):
    subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work],
                   check=True, stdout=subprocess.DEVNULL)
    packages = [f for f in os.listdir(work) if f.endswith(".deb")]
    if len(packages) != 1:
        fail("expected one .deb, found %s" % packages)
    return os.path.join(work, packages[0])


def check_package(deb, root):
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True, capture_output=True,
                             text=True).stdout
    # libplist comes with libimobiledevice6: the shipped afcclient calls no plist function itself.
    for needed in ("libqt6quick6", "libheif1", "libjpeg62-turbo", "libsqlite3-0", "libimobiledevice-utils",
                   "libimobiledevice6", "usbmuxd", "qml6-module-qtquick-controls"):
        if needed not in depends:
            fail("the package does not depend on %s: %s" % (needed, depends))
    share = os.path.join(root, "usr/share")
    for path in ("doc/kellora/copyright", "applications/org.kellora.Kellora.desktop", "metainfo/org.kellora.Kellora.metainfo.xml",
                 "icons/hicolor/scalable/apps/org.kellora.Kellora.svg",
                 "icons/hicolor/256x256/apps/org.kellora.Kellora.png",
                 "icons/hicolor/16x16/apps/org.kellora.Kellora.png"):
        if not os.path.isfile(os.path.join(share, path)):
            fail("missing from the package: usr/share/" + path)
    subprocess.run(["desktop-file-validate", os.path.join(share, "applications/org.kellora.Kellora.desktop")],
                   check=True)
    subprocess.run(["appstreamcli", "validate", "--no-net",
                    os.path.join(share, "metainfo/org.kellora.Kellora.metainfo.xml")], check=True,
                   stdout=subprocess.DEVNULL)
    installed = os.path.join(root, "usr/lib/kellora")
    for path in ("Kellora", "libapp.so", "tools/heic/kellora_heic"):
        if not os.access(os.path.join(installed, path), os.X_OK if path != "libapp.so" else os.R_OK):
            fail("missing from the package: usr/lib/kellora/" + path)
    copyright = open(os.path.join(share, "doc/kellora/copyright"), encoding="utf-8").read()
    for component in ("Qt 6", "QCoro", "libheif", "libde265", "libjpeg-turbo", "SQLite", "nlohmann/json",
                      "libimobiledevice"):
        if component not in copyright:
            fail("the copyright file does not name " + component)
    # Debian 12's libimobiledevice-utils has no afcclient: the package carries its own.
    tools = os.path.join(installed, "tools/libimobiledevice")
    for tool in ("afcclient", "afcsession"):
        path = os.path.join(tools, tool)
        if os.path.islink(path) or not os.access(path, os.X_OK):
            fail("the package does not carry its own " + tool)
    if os.readlink(os.path.join(tools, "idevice_id")) != "/usr/bin/idevice_id":
        fail("idevice_id does not lead to the system's tool")
    if os.readlink(os.path.join(root, "usr/bin/kellora")) != "../lib/kellora/Kellora":
        fail("usr/bin/kellora does not lead to the installed program")
    return installed


def check_tools_read_an_iphone(installed, emulator, work):
    """The installed idevice_id, afcclient and afcsession find the emulated iPhone and copy a photo off it."""
    media = os.path.join(work, "emulated/media")
    photo = os.path.join(media, "DCIM/100APPLE/IMG_0001.JPG")
    os.makedirs(os.path.dirname(photo))
    with open(photo, "wb") as out:
        out.write(bytes(range(256)) * 64)
    state = os.path.join(work, "emulated/state")
    os.makedirs(state)
    udid = "00008110-000A1B2C3D4E5F60"
    phone = subprocess.Popen([sys.executable, emulator, "--socket",
                              "UNIX:" + os.path.join(work, "emulated/usbmuxd.socket"), "--media", media,
                              "--state", state, "--udid", udid],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        ready = phone.stdout.readline().strip()
        if not ready.startswith("ready "):
            fail("the emulated iPhone did not start: " + ready)
        phone.stdin.write("plug\n")
        phone.stdin.flush()
        phone.stdout.readline()
        environment = dict(os.environ, USBMUXD_SOCKET_ADDRESS=ready[len("ready "):])
        tools = os.path.join(installed, "tools/libimobiledevice")

        def run(tool, *arguments):
            return subprocess.run([os.path.join(tools, tool)] + list(arguments), env=environment,
                                  capture_output=True, text=True, timeout=DEADLINE_SECONDS)

        listed = run("idevice_id", "-l")
        if listed.returncode != 0 or udid not in listed.stdout:
            fail("the installed idevice_id does not list the iPhone: %r" % (listed,))
        info = run("afcclient", "info", "/DCIM/100APPLE/IMG_0001.JPG")
        if info.returncode != 0 or "16384" not in info.stdout:
            fail("the installed afcclient does not read the iPhone: %r" % (info,))
        copy = os.path.join(work, "emulated/IMG_0001.JPG")
        got = run("afcclient", "get", "/DCIM/100APPLE/IMG_0001.JPG", copy)
        if got.returncode != 0 or not os.path.exists(copy) or open(copy, "rb").read() != open(photo, "rb").read():
            fail("the installed afcclient does not copy a photo off the iPhone: %r" % (got,))
        # The session: its size and a copy over one connection, then its end with its input.
        session_copy = os.path.join(work, "emulated/IMG_0001-session.JPG")
        requests = "".join(json.dumps(request) + "\n" for request in (
            {"cmd": "info", "path": "/DCIM/100APPLE/IMG_0001.JPG"},
            {"cmd": "get", "path": "/DCIM/100APPLE/IMG_0001.JPG", "local": session_copy}))
        session = subprocess.run([os.path.join(tools, "afcsession"), "-u", udid], input=requests,
                                 env=environment, capture_output=True, text=True, timeout=DEADLINE_SECONDS)
        answers = [json.loads(line) for line in session.stdout.splitlines()]
        if (session.returncode != 0 or len(answers) != 2 or answers[0].get("info", {}).get("st_size") != 16384
                or answers[1] != {"ok": True, "size": 16384}
                or open(session_copy, "rb").read() != open(photo, "rb").read()):
            fail("the installed afcsession does not serve the iPhone: %r" % (session,))
    finally:
        phone.stdin.close()
        phone.wait(timeout=DEADLINE_SECONDS)


def put_simulator_in_place_of_tools(installed, simulator):
    # The unpacked root stands where the system's tools would be; the simulator answers as them.
    for tool in ("idevice_id", "afcclient", "afcsession"):
        link = os.path.join(installed, "tools/libimobiledevice", tool)
        os.remove(link)
        shutil.copy(simulator, link)


def windows_named(x, title):
    """The windows shown on the screen under this title."""
    found = []
    pending = [x.screen().root]
    while pending:
        window = pending.pop()
        try:
            if window.get_wm_name() == title and window.get_attributes().map_state == X.IsViewable:
                found.append(window)
            pending.extend(window.query_tree().children)
        except (error.BadWindow, error.BadDrawable):
            pass  # a window the toolkit destroyed while the tree was being walked
    return found


def find_window(x, title):
    found = windows_named(x, title)
    return found[0] if found else None


def close_window(x, window, process):
    """Closes a window as a window manager would and checks that its program ends with 0."""
    event = protocol.event.ClientMessage(
        window=window, client_type=x.intern_atom("WM_PROTOCOLS"),
        data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    x.flush()
    code = process.wait(timeout=DEADLINE_SECONDS)
    if code != 0:
        fail("Kellora ended with exit code %d after its window was closed" % code)


def built_kellora():
    """The built Kellora a test is started with: its --kellora argument."""
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--kellora", required=True)
    return arguments.parse_args().kellora


def wait_for(what, check):
    end = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def start_and_close(x, root, device, work, scale, expected):
    """Starts the installed kellora at a screen scale, checks its window and closes it."""
    environment = dict(os.environ, KELLORA_SIMULATOR_DIR=device, HOME=os.path.join(work, "home"),
                       QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale)
    log = os.path.join(device, "runs.log")
    if os.path.exists(log):
        os.remove(log)
    process = subprocess.Popen([os.path.join(root, "usr/bin/kellora")], env=environment)
    try:
        window = wait_for("the Kellora window", lambda: find_window(x, "Kellora"))
        # No window manager runs here: the window stands where Kellora put it, its origin and size
        # in logical units times the scale.
        # The toolkit may map the window before its last move or resize reaches the server.
        def placement():
            geometry = window.get_geometry()
            return (geometry.x, geometry.y, geometry.width, geometry.height)
        end = time.monotonic() + DEADLINE_SECONDS
        while placement() != expected and time.monotonic() < end:
            time.sleep(0.2)
        if placement() != expected:
            fail("at scale %s the window is at %s, expected %s" % (scale, placement(), expected))
        wait_for("a device query by the installed Kellora",
                 lambda: os.path.exists(log) and "idevice_id" in open(log).read())

        close_window(x, window, process)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--build", required=True)
    arguments.add_argument("--simulator", required=True)
    arguments.add_argument("--emulator", required=True)
    options = arguments.parse_args()

    with tempfile.TemporaryDirectory() as work:
        deb = make_package(options.build, os.path.join(work, "package"))
        root = os.path.join(work, "root")
        installed = check_package(deb, root)
        check_tools_read_an_iphone(installed, options.emulator, work)
        put_simulator_in_place_of_tools(installed, options.simulator)

        device = os.path.join(work, "device")
        os.makedirs(os.path.join(device, "media"))
        with open(os.path.join(device, "devices.txt"), "w") as devices:
            devices.write("00008110-000A1B2C3D4E5F60\n")
        # One connection throughout: the X server starts over whenever its last client leaves.
        x = display.Display()
        for scale, expected in (("1", (10, 10, 1280, 720)), ("1.5", (15, 15, 1920, 1080))):
            start_and_close(x, root, device, work, scale, expected)
        x.close()
    print("the installed tools read an iPhone; the installed package starts, shows its window and ends "
          "with 0 when it is closed")


if __name__ == "__main__":
    main()
