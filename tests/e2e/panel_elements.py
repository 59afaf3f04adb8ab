"""Prints what a screen reader finds of one application on the accessibility bus named by
DBUS_SESSION_BUS_ADDRESS: one JSON list of [role, name, description] per element, in tree
order. Waits up to a few seconds for the application to appear; an empty list when it does not.

Usage: panel_elements.py APPLICATION_NAME
"""

import json
import sys
import time

import pyatspi

WAIT_SECONDS = 5


def walk(node):
    yield node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def main():
    name = sys.argv[1]
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == name:
                elements = [[n.getRoleName(), n.name, n.description] for n in walk(application)]
                print(json.dumps(elements))
                return
        if time.monotonic() >= deadline:
            print("[]")
            return
        time.sleep(0.2)


if __name__ == "__main__":
    main()
