#!/usr/bin/python3
"""The window as a screen reader meets it, over the desktop's accessibility
bus: every control found by its name and role, with a description; texts
typed and buttons pressed through the controls' own interfaces.

  screenreader.py signon BOT PASSWORD SERVER   names, descriptions, the three
                                               boxes filled, Login Bot pressed
  screenreader.py addgroup                     + Group pressed
  screenreader.py hasgroup NAME                the Set Up tree shows NAME
"""
import sys
import time

import pyatspi

TEXT = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}
PASSWORD = TEXT | {pyatspi.ROLE_PASSWORD_TEXT}
TREE = {pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST}
# The controls of the main window: accessible name and the roles it may have.
CONTROLS = [
    ("Bot name", TEXT),
    ("Password", PASSWORD),
    # The server box as read: the typing part of the combo box.
    ("Server", TEXT),
    ("Login Bot", {pyatspi.ROLE_PUSH_BUTTON}),
    ("Log out", {pyatspi.ROLE_PUSH_BUTTON}),
    ("Start Brindle", {pyatspi.ROLE_CHECK_BOX}),
    ("Person To Msg", TEXT),
    ("Message", TEXT),
    ("Buddy List", TREE),
    ("Messages sent", {pyatspi.ROLE_LABEL}),
    ("Make sound when a message is sent", {pyatspi.ROLE_CHECK_BOX}),
    ("Set Up", TREE),
    ("+ Group", {pyatspi.ROLE_PUSH_BUTTON}),
    ("+ Buddy", {pyatspi.ROLE_PUSH_BUTTON}),
    ("Delete", {pyatspi.ROLE_PUSH_BUTTON}),
    ("Save Settings", {pyatspi.ROLE_CHECK_BOX}),
]


def fail(text):
    print("FAIL [screenreader.py]: " + text, file=sys.stderr)
    sys.exit(1)


def main_window():
    """The program's frame titled Brindle, once the bus shows it."""
    for _ in range(200):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for frame in app:
                if frame is not None and frame.name == "Brindle" and frame.childCount > 0:
                    return frame
        time.sleep(0.1)
    fail("no window 'Brindle' on the accessibility bus")


def find(root, name, roles):
    found = pyatspi.findAllDescendants(root, lambda a: a.name == name)
    if not found:
        fail("no control named '%s'" % name)
    for control in found:
        if control.getRole() in roles:
            return control
    fail("'%s' has the role %s" % (name, found[0].getRoleName()))


def set_text(control, text):
    try:
        editable = control.queryEditableText()
    except NotImplementedError:
        fail("'%s' takes no text" % control.name)
    if not editable.setTextContents(text):
        fail("'%s' refused the text" % control.name)
    shown = control.queryText().getText(0, -1)
    if control.getRole() != pyatspi.ROLE_PASSWORD_TEXT and shown != text:
        fail("'%s' holds '%s', not '%s'" % (control.name, shown, text))


def press(control):
    action = control.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    fail("'%s' has no press action" % control.name)


def signon(bot, password, server):
    window = main_window()
    for name, roles in CONTROLS:
        control = find(window, name, roles)
        if not control.description.strip():
            fail("'%s' has no description" % name)
    set_text(find(window, "Bot name", TEXT), bot)
    set_text(find(window, "Password", PASSWORD), password)
    server_box = find(window, "Server", TEXT)
    if server_box.parent.getRole() != pyatspi.ROLE_COMBO_BOX:
        fail("the server box is no part of a combo box")
    set_text(server_box, server)
    press(find(window, "Login Bot", {pyatspi.ROLE_PUSH_BUTTON}))


def hasgroup(name):
    tree = find(main_window(), "Set Up", TREE)
    for _ in range(100):
        if pyatspi.findDescendant(tree, lambda a: a.name == name):
            return
        time.sleep(0.1)
    fail("the Set Up tree shows no '%s'" % name)


def main():
    command = sys.argv[1]
    if command == "signon":
        signon(*sys.argv[2:5])
    elif command == "addgroup":
        press(find(main_window(), "+ Group", {pyatspi.ROLE_PUSH_BUTTON}))
    elif command == "hasgroup":
        hasgroup(sys.argv[2])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
