#!/usr/bin/python3
"""A screen reader's view of the running settings window, read through AT-SPI.

Run by scripts/test-desktop under Xvfb, on a private D-Bus session with the accessibility bus
up, against an ARVSet started with Qt's accessibility bridge on. Finds the application and its
window, signs the operator in with keys typed by xdotool, ticks the web e-mail switch with Space
and presses its "Set" button, checking at each step what a screen reader is told. The operator's
password comes on standard input and is never printed. Leaves the program running with its
confirmation box open. Prints what a screen reader reads; exits 1 at the first check that fails.
"""

import argparse
import subprocess
import sys
import time

import pyatspi

CAPTION = "Kestrin Settings 1.0.0.9"
SWITCH = "Web Based Email for Cond. I/O"
WAIT = 20.0  # seconds any one step may take


class Failed(Exception):
    pass


def wait_for(what, probe, timeout=WAIT):
    """probe() until it gives something true, or fail naming what did not happen."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # an object going away under the reader is retried like a miss
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed(f"{what} (waited {timeout:.0f} s)")
        time.sleep(0.1)


def run(*command):
    subprocess.run(command, check=True, timeout=WAIT, stdout=subprocess.DEVNULL)


def states(accessible):
    accessible.clearCache()
    return accessible.getState()


def descendants(accessible):
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield child
            yield from descendants(child)


def find(root, role, name):
    """The control of that role and name that is on the screen: hidden groups hold others."""
    for accessible in descendants(root):
        if accessible.getRole() == role and accessible.name == name \
                and states(accessible).contains(pyatspi.STATE_SHOWING):
            return accessible
    return None


def spoken(accessible):
    """What a screen reader says on reaching it: its name and role, then those it lies in up to
    the window, leaving out plain containers ("filler"), as screen readers do."""
    parts = []
    while accessible is not None and accessible.getRole() != pyatspi.ROLE_APPLICATION:
        if accessible.getRole() != pyatspi.ROLE_FILLER:
            parts.append(f'"{accessible.name}" {accessible.getRoleName()}')
        accessible = accessible.parent
    return ", in ".join(parts)


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def check(condition, what):
    if not condition:
        raise Failed(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True, help="the running ARVSet")
    parser.add_argument("--operator", required=True)
    arguments = parser.parse_args()
    password = sys.stdin.readline().rstrip("\n")
    check(password, "no operator password on standard input")

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(index)
            if candidate is not None and candidate.name == "ARVSet" \
                    and candidate.get_process_id() == arguments.pid:
                return candidate
        return None

    app = wait_for('no application "ARVSet" of the program on the accessibility bus', application)
    window = wait_for(f'no window of role "frame" named "{CAPTION}"',
                      lambda: next((child for child in descendants(app)
                                    if child.parent == app and child.getRole() == pyatspi.ROLE_FRAME
                                    and child.name == CAPTION), None))
    print(f"screen reader, window: {spoken(window)}")

    user_id = find(window, pyatspi.ROLE_TEXT, "User ID")
    secret = find(window, pyatspi.ROLE_PASSWORD_TEXT, "Password:")
    check(user_id is not None, 'no text field named "User ID"')
    check(secret is not None, 'no password text named "Password:"')
    check(labels_of(user_id) == ["User ID"], f'"User ID" is labelled by {labels_of(user_id)}')
    check(labels_of(secret) == ["Password:"], f'"Password:" is labelled by {labels_of(secret)}')

    # Nothing gives a window the focus without a window manager: the window is focused
    # first, then the keys go to whatever control has the focus.
    x_window = wait_for("no visible X window of the program", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(arguments.pid), "--name", CAPTION],
        capture_output=True, text=True, timeout=WAIT).stdout.split())[0]
    run("xdotool", "windowfocus", "--sync", x_window)
    wait_for('the focus is not on "User ID" at start',
             lambda: states(user_id).contains(pyatspi.STATE_FOCUSED))
    print(f"screen reader, sign-in: {spoken(user_id)}; then {spoken(secret)}")

    run("xdotool", "type", "--delay", "20", arguments.operator)
    run("xdotool", "key", "Tab")
    wait_for('Tab does not reach "Password:"', lambda: states(secret).contains(pyatspi.STATE_FOCUSED))
    run("xdotool", "type", "--delay", "20", password)
    typed = wait_for("the password field does not take the typed characters",
                     lambda: secret.queryText().characterCount == len(password))
    readable = [secret.queryText().getText(0, -1), secret.name, secret.description]
    check(typed and not any(password in text for text in readable),
          "the typed password can be read from the password field")

    run("xdotool", "key", "Return")
    switch = wait_for(f'no check box "{SWITCH}" after sign-in',
                      lambda: find(window, pyatspi.ROLE_CHECK_BOX, SWITCH))
    wait_for(f'the focus is not on "{SWITCH}" after sign-in',
             lambda: states(switch).contains(pyatspi.STATE_FOCUSED))
    check(not states(user_id).contains(pyatspi.STATE_SHOWING), '"User ID" still shows after sign-in')
    check(not states(switch).contains(pyatspi.STATE_CHECKED), f'"{SWITCH}" starts checked')
    print(f"screen reader, revealed group: {spoken(switch)}, not checked")

    run("xdotool", "key", "space")
    wait_for(f'Space does not check "{SWITCH}"', lambda: states(switch).contains(pyatspi.STATE_CHECKED))
    print(f"screen reader, after Space: {spoken(switch)}, checked")

    run("xdotool", "key", "Tab")
    run("xdotool", "key", "space")
    alert = wait_for('no box saying "Web Mail Enabled" after "Set"',
                     lambda: next((child for child in descendants(app)
                                   if child.parent == app and child.getRole() == pyatspi.ROLE_ALERT
                                   and find(child, pyatspi.ROLE_LABEL, "Web Mail Enabled")), None))
    print(f'screen reader, confirmation: {spoken(alert)}: "Web Mail Enabled"')


if __name__ == "__main__":
    try:
        main()
    except Failed as failure:
        print(f"screen-reader: {failure}", file=sys.stderr)
        sys.exit(1)
