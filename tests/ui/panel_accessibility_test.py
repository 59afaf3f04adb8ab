"""The panel as a screen reader finds it over AT-SPI.

Starts a private X server, a private D-Bus session with the accessibility bus, and the panel
of a live call (which picks its renderer as the program does); then reads the accessibility tree with pyatspi and checks the controls by
their names and roles, the status and the microphone menu, and the menu's value. The panel's
identifiers for automation are object names, never spoken: no name, description or value
carries one, nor a device's identifier.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

PANEL = sys.argv[1]
WAIT_SECONDS = 20


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
    )
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    return server, ":" + number


def start_session_bus():
    bus = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
        stdout=subprocess.PIPE,
        text=True,
    )
    return bus, bus.stdout.readline().strip()


def launcher_path():
    for path in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.path.exists(path):
            return path
    raise SystemExit("at-spi2-core is not installed")


def walk(node, depth=0):
    yield node, depth
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    processes = []
    runtime = tempfile.TemporaryDirectory()
    try:
        xvfb, display = start_xvfb()
        processes.append(xvfb)
        bus, address = start_session_bus()
        processes.append(bus)
        os.environ.update({
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "XDG_RUNTIME_DIR": runtime.name,
            "NO_AT_BRIDGE": "0",
        })
        processes.append(subprocess.Popen([launcher_path(), "--launch-immediately"]))

        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           QT_QPA_PLATFORM="xcb")
        environment.pop("QT_QUICK_BACKEND", None)
        panel = subprocess.Popen([PANEL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 env=environment, text=True)
        processes.append(panel)
        texts = json.loads(panel.stdout.readline())
        # Xvfb renders OpenGL on the CPU only: the panel chose the software renderer.
        assert texts["backend"] == "software", texts["backend"]

        import pyatspi  # after the environment points at the private buses

        deadline = time.monotonic() + WAIT_SECONDS
        found = None
        while time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is not None and application.name == os.path.basename(PANEL):
                    found = application
            if found is not None:
                nodes = [node for node, _ in walk(found)]
                if any(node.getRoleName() == "push button" for node in nodes):
                    break
            time.sleep(0.2)
        assert found is not None, "the panel never appeared on the accessibility bus"

        nodes = [node for node, _ in walk(found)]
        summary = [(n.getRoleName(), n.name, n.description) for n in nodes]

        def one(predicate, what):
            matches = [n for n in nodes if predicate(n)]
            assert matches, "no %s in %s" % (what, summary)
            return matches[0]

        one(lambda n: n.getRoleName() == "push button" and n.name == texts["mute"], "mute button")
        one(lambda n: n.getRoleName() == "push button" and n.name == texts["end"], "end button")
        one(lambda n: n.getRoleName() == "heading" and n.name == texts["title"], "title heading")
        one(lambda n: n.getRoleName() == "heading" and n.name == texts["captions"],
            "captions heading")
        one(lambda n: n.getRoleName() == "heading" and n.name == "Mira", "name heading")
        one(lambda n: n.getRoleName() == "label" and n.name == texts["status"], "status")
        menu = one(lambda n: n.name == texts["microphone"] and n.childCount > 0, "microphone menu")
        # A menu button: Qt 6.4's controls keep their own role.
        assert menu.getRoleName() == "push button", menu.getRoleName()
        assert menu.name == texts["microphone"], menu.name
        values = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
        assert texts["device"] in values, values
        one(lambda n: n.getRoleName() == "list item" and n.name == texts["caption"], "caption row")
        for node in nodes:
            value = ""
            try:
                value = str(node.queryValue().currentValue)
            except NotImplementedError:
                pass
            for spoken in (node.name, node.description, value):
                for identifier in texts["identifiers"]:
                    assert identifier not in (spoken or ""), (identifier, spoken, summary)
        print("accessibility tree checked:", len(nodes), "elements")
    finally:
        for process in reversed(processes):
            if process.stdin:
                process.stdin.close()
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        runtime.cleanup()


if __name__ == "__main__":
    main()
