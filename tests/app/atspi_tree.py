#!/usr/bin/python3
"""The main window as a screen reader reads it over AT-SPI: the modes and the copy modes are
radio buttons, the chosen ones checked, and a press on the other mode moves the check and is
announced as a change of the checked state. (Qt 6.4's bridge passes no "checkable" state on; the
role says it.) Then the focus follows a run started with Return on Sort Photos, as a screen
reader announces it: to Pause or Stop as the run starts, and to Sort Photos or the result card's
button when it ends. Run by atspi_tree.sh inside a session bus, on an X display with a window
manager.

Usage: atspi_tree.py TALONBY_BINARY PHOTO_FOLDER
Exit status 0 when the tree is as expected, 1 when it is not, 77 when no accessibility bus
could be started (the test is then skipped)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def accessibility_bus_starts():
    try:
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                              "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                             capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return out.returncode == 0 and "unix:" in out.stdout


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find_application(pyatspi, pid, deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.5)
    return None


def radio_buttons(pyatspi, app):
    """The radio buttons of the application's windows, by name."""
    out = {}
    for node in walk(app):
        try:
            if node.getRole() == pyatspi.ROLE_RADIO_BUTTON:
                out[node.name] = node
        except Exception:
            continue
    return out


def checked(pyatspi, radios):
    """Name -> whether it is checked, for each of `radios`."""
    return {name: node.getState().contains(pyatspi.STATE_CHECKED) for name, node in radios.items()}


def node_named(pyatspi, app, role, name):
    """The first node of `role` called `name` in the application's windows, or None."""
    for node in walk(app):
        try:
            if node.getRole() == role and node.name == name:
                return node
        except Exception:
            continue
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return True
    return False


def listen_while(pyatspi, GLib, start, enough, seconds):
    """Runs the accessibility event loop: `start` once, then until `enough()` or `seconds` pass."""
    limit = time.monotonic() + seconds

    def begin():
        start()
        return False

    def done():
        if enough() or time.monotonic() > limit:
            pyatspi.Registry.stop()
            return False
        return True

    GLib.idle_add(begin)
    GLib.timeout_add(100, done)
    pyatspi.Registry.start()
    return enough()


RUN_CONTROLS = ("Pause", "Stop")
AFTER_RUN = ("Sort Photos", "Reveal in File Manager")


def focus_follows_the_run(pyatspi, GLib, app, deadline):
    """Chooses the recent folders, puts the focus on Sort Photos and presses Return. The focus
    must go to Pause or Stop as the run starts, and to Sort Photos or the result card's button
    once it ends. The failures, as text."""
    sort_all = node_named(pyatspi, app, pyatspi.ROLE_RADIO_BUTTON, "Sort All")
    if sort_all is None or not press(sort_all):
        return ["Sort All cannot be pressed"]
    for chip in ("atspi-photos", "atspi-sorted"):
        node = None

        def found(chip=chip):
            nonlocal node
            node = node_named(pyatspi, app, pyatspi.ROLE_PUSH_BUTTON, chip)
            return node is not None

        if not wait_for(found, deadline) or not press(node):
            return ["the recent folder %s cannot be chosen" % chip]
    sort = None

    # The classifier loads while the folders are read.
    def ready():
        nonlocal sort
        sort = node_named(pyatspi, app, pyatspi.ROLE_PUSH_BUTTON, "Sort Photos")
        return sort is not None and sort.getState().contains(pyatspi.STATE_ENABLED)

    if not wait_for(ready, deadline):
        return ["Sort Photos never became usable"]

    focused = []

    def listen(event):
        try:
            if event.detail1:
                focused.append(event.source.name)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(listen, "object:state-changed:focused")
    # The listener's registration reaches the program a little later: the focus is put on Sort
    # Photos until that is heard.
    gear = node_named(pyatspi, app, pyatspi.ROLE_PUSH_BUTTON, "Settings")
    for _ in range(10):
        if gear is not None:
            gear.queryComponent().grabFocus()
        if listen_while(pyatspi, GLib, lambda: sort.queryComponent().grabFocus(),
                        lambda: "Sort Photos" in focused, 3):
            break
    else:
        return ["the focus on Sort Photos was never heard: %s" % focused]

    del focused[:]
    subprocess.run(["xdotool", "key", "Return"], check=False)

    def heard_the_run():
        at = next((i for i, name in enumerate(focused) if name in RUN_CONTROLS), None)
        return at is not None and any(name in AFTER_RUN for name in focused[at:])

    listen_while(pyatspi, GLib, lambda: None, heard_the_run, max(10, deadline - time.monotonic()))
    pyatspi.Registry.deregisterEventListener(listen, "object:state-changed:focused")
    failures = []
    if not focused or focused[0] not in RUN_CONTROLS:
        failures.append("after Return on Sort Photos the focus went to %s, not to Pause or Stop" % focused)
    elif not heard_the_run():
        failures.append("after the run the focus went to %s, not to Sort Photos or the result card" % focused)
    else:
        print("the focus went through %s" % " -> ".join(focused))
    return failures


def wait_for(check, deadline):
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.3)
    return check()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if not accessibility_bus_starts():
        print("no accessibility bus could be started here")
        return SKIP
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError:
        print("python3-pyatspi is not installed")
        return SKIP

    home = tempfile.TemporaryDirectory(prefix="talonby-atspi-")
    # The recent folders the window offers: the repository's photographs and an empty destination.
    source = os.path.join(home.name, "atspi-photos")
    sink = os.path.join(home.name, "atspi-sorted")
    shutil.copytree(sys.argv[2], source, ignore=shutil.ignore_patterns("*.csv", "*.md", "*.txt"))
    os.makedirs(sink)
    os.makedirs(os.path.join(home.name, "config", "Talonby"))
    with open(os.path.join(home.name, "config", "Talonby", "Talonby.ini"), "w") as ini:
        ini.write("[General]\nrecentSourceBookmarks=%s\nrecentDestBookmarks=%s\n" % (source, sink))
    env = dict(os.environ, HOME=home.name, XDG_CONFIG_HOME=os.path.join(home.name, "config"),
               XDG_CACHE_HOME=os.path.join(home.name, "cache"), XDG_DATA_HOME=os.path.join(home.name, "data"),
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    app_process = subprocess.Popen([sys.argv[1]], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        deadline = time.monotonic() + 120
        app = find_application(pyatspi, app_process.pid, deadline)
        if app is None:
            print("the window never appeared on the accessibility bus")
            return 1
        wanted = {"Sort All": True, "Find Species": False,
                  "Keep originals": True, "Move originals to the Trash after sorting": False}
        # The window's tree is read once (each node is a call over the bus); the states are
        # read again from the nodes found.
        radios = {}

        def all_found():
            radios.update(radio_buttons(pyatspi, app))
            return all(name in radios for name in wanted)

        if not wait_for(all_found, deadline):
            print("radio buttons: %s (wanted %s)" % (sorted(radios), sorted(wanted)))
            return 1

        def shows(expected):
            return all(checked(pyatspi, {n: radios[n]})[n] == c for n, c in expected.items())

        if not wait_for(lambda: shows(wanted), deadline):
            failures.append("at first: %s" % checked(pyatspi, radios))

        # A press on the other mode checks it, unchecks the first, and says so on the bus as a
        # screen reader hears it. The listener's registration reaches the program through the
        # registry a little later, so a press whose news went unheard is made again, the modes
        # taking turns.
        heard = []

        def listen(event):
            try:
                heard.append((event.source.name, bool(event.detail1)))
            except Exception:
                pass

        pyatspi.Registry.registerEventListener(listen, "object:state-changed:checked")
        other = {"Find Species": "Sort All", "Sort All": "Find Species"}
        target = last = "Find Species"
        for _ in range(6):
            last = target
            action = radios[target].queryAction()
            names = [action.getName(i).lower() for i in range(action.nActions)]
            press = next((i for i, n in enumerate(names) if n in ("press", "click")), None)
            if press is None:
                failures.append("%s has no press action: %s" % (target, names))
                break
            del heard[:]
            limit = time.monotonic() + 10

            def pressed(action=action, press=press):
                action.doAction(press)
                return False

            def both_heard(target=target):
                return (target, True) in heard and (other[target], False) in heard

            def done(limit=limit):
                if both_heard() or time.monotonic() > limit:
                    pyatspi.Registry.stop()
                    return False
                return True

            GLib.idle_add(pressed)
            GLib.timeout_add(100, done)
            pyatspi.Registry.start()
            if both_heard():
                break
            target = other[target]
        else:
            failures.append("no change of the checked state was heard: %s" % heard)
        wanted.update({last: True, other[last]: False})
        if not wait_for(lambda: shows(wanted), time.monotonic() + 30):
            failures.append("after pressing %s: %s" % (last, checked(pyatspi, radios)))
        failures += focus_follows_the_run(pyatspi, GLib, app, time.monotonic() + 180)
    finally:
        app_process.terminate()
        try:
            app_process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            app_process.kill()
            app_process.wait()
    for failure in failures:
        print(failure)
    if not failures:
        print("the modes and copy modes are radio buttons, the chosen ones checked; the focus follows the run")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
