#!/usr/bin/python3
"""Looks at a program's window through the accessibility bus (AT-SPI), as an assistive
tool does; needs DBUS_SESSION_BUS_ADDRESS of a session with accessibility turned on.

  accessible_window.py shown APP TITLE   exit 0 when APP shows a window whose title
                                         begins with TITLE
  accessible_window.py press APP BUTTON  presses APP's shown, enabled push button named
                                         BUTTON; exit 0 when it was pressed

Exit 1 when the window or button is not there (yet), or the button is disabled."""
import sys

import pyatspi


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def shown(app, title):
    frame = pyatspi.findDescendant(
        app, lambda a: a.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG)
        and a.name.startswith(title) and showing(a))
    return frame is not None


def press(app, name):
    button = pyatspi.findDescendant(
        app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name
        and showing(a) and a.getState().contains(pyatspi.STATE_ENABLED))
    if button is None:
        return False
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            return bool(action.doAction(i))
    return False


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("shown", "press"):
        print(__doc__, file=sys.stderr)
        return 2
    what, app_name, text = sys.argv[1:]
    try:
        app = application(app_name)
        if app is None:
            return 1
        done = shown(app, text) if what == "shown" else press(app, text)
    except Exception as error:  # the program's objects may go away while we look
        print(f"accessible_window: {error}", file=sys.stderr)
        return 1
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())
