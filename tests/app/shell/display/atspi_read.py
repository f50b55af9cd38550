#!/usr/bin/python3
"""Reads the program's window over AT-SPI, as a screen reader finds it.

  atspi_read.py statuses        the text of each status bar, one a line
  atspi_read.py described NAME  the description of each push button named NAME
  atspi_read.py press NAME      presses the push button named NAME
  atspi_read.py tree            the whole tree, for a failure's report

Only the application named "orvelbackup" is read. Ends with 1 when the
program is not on the accessibility bus.
"""
import sys

import pyatspi

LIMIT = 5000  # nodes: far more than the window holds


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "orvelbackup":
            return app
    return None


def walk(root):
    """Every node under root, with its depth; a node that went away meanwhile is left out."""
    stack = [(root, 0)]
    seen = 0
    while stack and seen < LIMIT:
        node, depth = stack.pop()
        seen += 1
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            continue
        yield node, depth
        stack.extend((c, depth + 1) for c in reversed(children) if c is not None)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return ""


def role_is(node, role):
    try:
        return node.getRole() == role
    except Exception:
        return False


def buttons(root, name):
    return [n for n, _ in walk(root) if role_is(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == name]


def main(args):
    app = program()
    if app is None:
        return 1
    if args[0] == "statuses":
        for n, _ in walk(app):
            if role_is(n, pyatspi.ROLE_STATUS_BAR):
                print(text_of(n))
    elif args[0] == "described":
        for n in buttons(app, args[1]):
            print(n.description)
    elif args[0] == "press":
        found = buttons(app, args[1])
        if not found:
            return 1
        found[0].queryAction().doAction(0)
    elif args[0] == "tree":
        for n, depth in walk(app):
            try:
                print(f"{'  ' * depth}[{n.getRoleName()}] {n.name!r} {n.description!r} {text_of(n)!r}")
            except Exception:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
