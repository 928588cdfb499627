#!/usr/bin/python3
"""Finds and drives the program's controls through the accessibility bus (AT-SPI), by role and
accessible name, the way a screen reader sees them: the page inside the web view and the
toolkit's own folder picker alike. Names are given literally or as catalog keys ("t:KEY"),
read from the catalog of the language in use, so a changed text or another language needs no
change here. Every wait is a bounded poll; a failure prints what was looked for and exits 1.

Usage (the bus of the running session, the program's process id):
  a11y.py --pid PID [--catalogs DIR --language LL] COMMAND ARGS...
    wait ROLE NAME [--state STATE]...   until a showing control has that role, name and states
    gone ROLE NAME                      until no showing control has that role and name
    press ROLE NAME                     waits until it is showing and enabled, then presses it
    type ROLE NAME TEXT                 focuses a text field, types TEXT, checks the field holds it
    title                               prints the name of the program's window
    app-name                            prints the program's name on the accessibility bus
    focused                             until an object of the page has the focus; prints its
                                        role and name
    figures                             until the transfer card's figures (percent, sizes,
                                        rate) are one object's name; prints it
    windows                             prints how many windows the program shows
    check-names                         fails if a control of the page has no name, shown or
                                        not (rows scrolled out of view included), or a row's
                                        button is named without its status; prints how many
                                        controls, list items and rows it looked at
    focus ROLE NAME                     gives the control the keyboard focus
    keys KEY...                         sends keys to the window that has the focus: Tab, Up,
                                        Down, Return
    tab-round ROLE NAME --window W      from that control, Tab reaches another object of the page
                                        (not the window itself) and Shift+Tab comes back (keys
                                        sent by xdotool to X window W); prints both stops
    announced ROLE TEXT                 prints "listening", then waits until the page tells the
                                        bus of a new object of that role holding TEXT (what a
                                        screen reader says of a live region); prints the event
    picker-location PATH                in the open folder picker: the home folder, then PATH
                                        in its location field
    picker-accept                       presses the folder picker's default button
    row-extents                         fails unless the rows of each long list on screen give
                                        the extents they are drawn at: each no higher than a
                                        row is, one under the other without overlapping;
                                        prints how many rows it looked at
    dump                                prints the accessible tree of the program
Roles are AT-SPI role names: "push button", "entry", "heading", "check box", ...
A name "t:KEY" whose text has placeholders ("Version {version}") matches with anything in
their places; a literal name ending in "*" matches names that begin so.
Options: --timeout SECONDS (default 30).
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

POLL_SECONDS = 0.1
# Modifier masks for locking modifiers while a key is sent, independent of the key map.
CONTROL_MASK = 1 << 2
KEY_A = ord("a")
KEY_L = ord("l")
# Key symbols (X11), with the modifiers held while each is sent.
KEYS = {"Tab": (0, 0xFF09), "Up": (0, 0xFF52),
        "Down": (0, 0xFF54), "Return": (0, 0xFF0D)}
# The page's controls that a screen reader must be able to name.
NAMED_ROLES = {
    "push button", "toggle button", "check box", "radio button", "entry", "password text",
    "combo box", "heading", "link", "menu item", "slider", "spin button", "text",
}


class Failure(Exception):
    pass


def states_of(node):
    return {s.value_nick for s in node.get_state_set().get_states()}


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


class Program:
    def __init__(self, pid, catalog):
        self.pid = pid
        self.catalog = catalog

    def name(self, text):
        if not text.startswith("t:"):
            return text
        key = text[2:]
        if key not in self.catalog:
            raise Failure(f"no text for the key {key!r} in the catalog")
        return self.catalog[key]

    def matcher(self, text):
        """Whether a shown name is the one looked for: literally, by its beginning (a name
        ending in "*"), or, for a catalog text with placeholders ("Version {version}"), that
        text with anything in their places, so the language in use decides the words."""
        name = self.name(text)
        if name.endswith("*"):
            return lambda shown: shown.startswith(name[:-1])
        parts = re.split(r"\{[A-Za-z_]+\}", name)
        if len(parts) > 1 and text.startswith("t:"):
            pattern = re.compile(".+".join(re.escape(part) for part in parts), re.DOTALL)
            return lambda shown: pattern.fullmatch(shown) is not None
        return lambda shown: shown == name

    def application(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.pid:
                    return app
            except GLib.Error:
                continue
        return None

    def windows(self):
        app = self.application()
        return [] if app is None else [w for w in children(app) if "showing" in states_of(w)]

    def find(self, role, name, required=()):
        """The first showing node with the role, the name (see matcher) and the states, or
        None."""
        matches = self.matcher(name)
        for window in self.windows():
            for node in walk(window):
                if node.get_role_name() != role:
                    continue
                if not matches(node.get_name().strip()):
                    continue
                states = states_of(node)
                if "showing" in states and all(s in states for s in required):
                    return node
        return None

    def poll(self, what, timeout, probe):
        """Calls probe until it returns something; the bus may refuse a call while a page
        changes under it, which counts as not yet."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                found = probe()
                if found is not None and found is not False:
                    return found
            except GLib.Error:
                pass
            if time.monotonic() >= deadline:
                raise Failure(f"after {timeout:g} s: {what}")
            time.sleep(POLL_SECONDS)

    def wait(self, role, name, timeout, required=()):
        wanted = f" ({', '.join(required)})" if required else ""
        return self.poll(f"no {role} {self.name(name)!r}{wanted}", timeout,
                         lambda: self.find(role, name, required))


def send_keys(modifiers, key):
    """One key with modifiers held, as the registry's synthesised keyboard sends it to the
    window that has the focus."""
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    try:
        Atspi.generate_keyboard_event(key, None, Atspi.KeySynthType.SYM)
    finally:
        if modifiers:
            Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)


def text_of(node):
    return node.get_text(0, -1)


def press(program, role, name, timeout):
    node = program.wait(role, name, timeout, ("enabled",))
    if node.get_n_actions() < 1 or not node.do_action(0):
        raise Failure(f"the {role} {program.name(name)!r} could not be pressed")


def type_into(program, role, name, text, timeout):
    """The page's fields take no text through the bus (no editable text interface), so the
    field is focused through the bus and the text is typed; a key that comes before the field
    has the focus is lost, so the field's text is checked and typed over until it holds it."""
    field = program.wait(role, name, timeout, ("enabled",))
    deadline = time.monotonic() + timeout
    while True:
        field.grab_focus()
        program.poll(f"the {role} {program.name(name)!r} did not take the focus", timeout,
                     lambda: "focused" in states_of(field))
        if text_of(field):
            send_keys(CONTROL_MASK, KEY_A)
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        try:
            program.poll("", 2, lambda: text_of(field) == text)
            return
        except Failure:
            if time.monotonic() >= deadline:
                raise Failure(f"the {role} {program.name(name)!r} holds {text_of(field)!r}, "
                              f"not {text!r}")


def picker(program):
    for window in program.windows():
        if window.get_role_name() == "file chooser":
            return window
    return None


def first(root, role, required):
    for node in walk(root):
        if node.get_role_name() == role and required <= states_of(node):
            return node
    return None


def default_button(dialog, required):
    return first(dialog, "push button", {"is-default", "showing"} | required)


def picker_location(program, path, timeout):
    """The program opens GTK's folder picker in a folder (not on "Recent", where a typed
    location is not taken): the path goes in the location field (Ctrl+L). Nothing here
    depends on the picker's language."""
    dialog = program.poll("no folder picker", timeout, lambda: picker(program))
    # Focusing a widget inside the picker presents its window, which gives it the keyboard
    # (there is no window manager to do so).
    files = program.poll("the picker has no file list", timeout,
                         lambda: first(dialog, "table", {"showing"}))
    files.grab_focus()
    program.poll("the picker did not take the focus", timeout,
                 lambda: "active" in states_of(dialog))
    program.poll("the picker did not open in a folder", timeout,
                 lambda: default_button(dialog, {"enabled"}))
    send_keys(CONTROL_MASK, KEY_L)
    location = program.poll("the picker's location field did not open", timeout,
                            lambda: first(dialog, "text", {"showing", "focused", "editable"}))

    # A sole subfolder may be completed into the field: the path is set again until it stays.
    def holds_path():
        if text_of(location) == path:
            return True
        location.set_text_contents(path)
        return False

    program.poll(f"the location field does not hold {path!r}", timeout, holds_path)


def picker_accept(program, timeout):
    dialog = program.poll("no folder picker", timeout, lambda: picker(program))
    button = program.poll("the picker's default button is not enabled", timeout,
                          lambda: default_button(dialog, {"enabled"}))
    if not button.do_action(0):
        raise Failure("the picker's default button could not be pressed")
    program.poll("the folder picker did not close", timeout, lambda: picker(program) is None)


def status_pattern(program):
    """Any of the catalog's row statuses ("status.*"), with anything in a placeholder's place,
    at the end of a name."""
    texts = [text for key, text in program.catalog.items() if key.startswith("status.")]
    if not texts:
        raise Failure("the catalog has no row statuses")
    alternatives = ["".join(".+" if re.fullmatch(r"\{[A-Za-z_]+\}", part) else re.escape(part)
                            for part in re.split(r"(\{[A-Za-z_]+\})", text)) for text in texts]
    return re.compile("(?:" + "|".join(alternatives) + r")\s*$", re.DOTALL)


def own_buttons(item):
    """The push buttons of a list item, those of the list items inside it left out."""
    for child in children(item):
        if child.get_role_name() == "list item":
            continue
        if child.get_role_name() == "push button":
            yield child
        yield from own_buttons(child)


def check_names(program, timeout):
    """Every control and heading of the page has a name, once the page shows one: those
    scrolled out of view as well, which a screen reader in browse mode reads all the same. A
    row's button is named whole, its status included (a row out of view was named without it).
    Returns how many controls, list items and rows were looked at."""
    unnamed = []
    partial = []
    controls = items = rows = 0
    status = status_pattern(program)
    new_upload = program.name("t:list.new_upload")
    for document in program.poll("no page", timeout, lambda: documents(program)):
        for node in walk(document):
            role = node.get_role_name()
            if role == "list item":
                items += 1
                buttons = list(own_buttons(node))
                # A transfer row: its button, and its remove link; an authorization entry has
                # a new-upload button instead and no status.
                if buttons and all(b.get_name().strip() != new_upload for b in buttons):
                    rows += 1
                    name = buttons[0].get_name().strip()
                    if name and not status.search(name):
                        partial.append(repr(name[:60]))
            if role not in NAMED_ROLES:
                continue
            if role == "text" and "editable" not in states_of(node):
                continue
            controls += 1
            if not node.get_name().strip():
                parent = node.get_parent()
                where = parent.get_name().strip() if parent is not None else ""
                unnamed.append(f"{role} (in {where[:40]!r})" if where else role)
    if unnamed:
        raise Failure(f"{len(unnamed)} of {controls} controls without an accessible name: "
                      f"{', '.join(unnamed[:10])}")
    if partial:
        raise Failure(f"{len(partial)} of {rows} rows named without their status: "
                      f"{', '.join(partial[:5])}")
    return controls, items, rows


def send_named_keys(names):
    for name in names:
        if name not in KEYS:
            raise Failure(f"no key {name!r}")
        modifiers, key = KEYS[name]
        send_keys(modifiers, key)
        # The page takes each key in turn, as a person's keys come.
        time.sleep(0.15)


def focus_control(program, role, name, timeout):
    node = program.wait(role, name, timeout, ("enabled",))
    node.grab_focus()
    program.poll(f"the {role} {program.name(name)!r} did not take the focus", timeout,
                 lambda: "focused" in states_of(node))
    return node


def focused_node(program):
    for document in documents(program) or []:
        for node in walk(document):
            if node is not document and "focused" in states_of(node):
                return node
    return None


def send_x_key(window, key):
    """One key (xdotool's spelling: "Tab", "shift+Tab") sent to the program's X window: the
    accessibility bus's synthesised keyboard sends no Shift with Tab."""
    subprocess.run(["xdotool", "key", "--window", str(window), key], check=True, timeout=10)
    # The page takes each key in turn, as a person's keys come.
    time.sleep(0.15)


def described(node):
    return f"{node.get_role_name()}: {node.get_name().strip()}"


def tab_round(program, role, name, window, timeout):
    """From the control (the page's last), Tab lands on another object of the page, never on
    the window alone (a stop where nothing is drawn and nothing named), and Shift+Tab from there
    comes back to the control: Tab goes round both ways."""
    start = focus_control(program, role, name, timeout)
    label = f"{role} {program.name(name)!r}"
    send_x_key(window, "Tab")

    def elsewhere():
        node = focused_node(program)
        return node if node is not None and described(node) != described(start) else None

    reached = program.poll(f"after {label}, Tab left the page", min(timeout, 10), elsewhere)
    ahead = described(reached)
    send_x_key(window, "shift+Tab")

    def back():
        node = focused_node(program)
        return node if node is not None and described(node) == described(start) else None

    def where():
        node = focused_node(program)
        return "the window itself" if node is None else described(node)

    try:
        program.poll("", min(timeout, 10), back)
    except Failure:
        raise Failure(f"Shift+Tab from {ahead!r} went to {where()}, not back to {label}")
    return f"Tab from {described(start)} to {ahead}, Shift+Tab back"


def text_in(node):
    """The text of an object and of what it holds, as a screen reader reads a live region."""
    parts = []
    for each in walk(node):
        try:
            parts.append(each.get_name() or "")
            parts.append(text_of(each) or "")
        except GLib.Error:
            continue
    return " ".join(parts)


def family(pid):
    """The process and its descendants: the page's objects live in the web view's own
    process, a child of the program."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    members = {pid}
    grown = True
    while grown:
        grown = False
        for child, parent in parents.items():
            if parent in members and child not in members:
                members.add(child)
                grown = True
    return members


def within(node, role):
    """Whether the node or one of its ancestors has the role."""
    while node is not None:
        if node.get_role_name() == role:
            return True
        node = node.get_parent()
    return False


def announced(program, role, text, timeout):
    """Waits for an event of the page that a screen reader presents from a live region of the
    role: the region added (children-changed) or text inserted into it, holding the text."""
    text = program.name(text)
    seen = {}
    # The page's objects must exist on the bus before it tells of changes to them.
    program.poll("no page", timeout, lambda: documents(program))
    processes = family(program.pid)

    def on_event(event):
        try:
            if event.source.get_process_id() not in processes:
                return
            holder = event.any_data if event.type.startswith("object:children-changed") else event.source
            said = event.any_data if event.type.startswith("object:text-changed") else None
            content = said if isinstance(said, str) else text_in(holder) if holder is not None else ""
            if text in content and "event" not in seen and within(holder, role):
                seen["event"] = f"{event.type} ({holder.get_role_name()}): {content.strip()[:120]}"
                Atspi.event_quit()
        except GLib.Error:
            return

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:children-changed:add", "object:text-changed:insert"):
        listener.register(kind)
    print("listening", flush=True)

    def give_up():
        Atspi.event_quit()
        return False

    GLib.timeout_add(int(timeout * 1000), give_up)
    Atspi.event_main()
    for kind in ("object:children-changed:add", "object:text-changed:insert"):
        listener.deregister(kind)
    if "event" not in seen:
        raise Failure(f"after {timeout:g} s: no event of the page told {text!r}")
    return seen["event"]


def documents(program):
    found = []
    for window in program.windows():
        found += [n for n in walk(window) if n.get_role_name() == "document web"]
    return found or None


def focused(program, timeout):
    """The page's focused object (the window's own focus on the web view does not count):
    after each step of a person's path the page keeps one, so a screen reader can say where
    they are."""
    def probe():
        for document in documents(program) or []:
            for node in walk(document):
                if node is not document and "focused" in states_of(node):
                    return f"{node.get_role_name()}: {node.get_name().strip()}"
        return None

    return program.poll("no object of the page has the focus", timeout, probe)


def figures(program, timeout):
    """The transfer card's figures, read as one object's name: the percent in the catalog's
    form, then the sizes and the rate (per second)."""
    percent = re.escape(program.catalog.get("format.percent", "{value}%")).replace(
        re.escape("{value}"), r"\d+")
    pattern = re.compile(percent + r".*/.*/s")

    def probe():
        for document in documents(program) or []:
            for node in walk(document):
                name = node.get_name().strip()
                if pattern.match(name) and "showing" in states_of(node):
                    return name
        return None

    return program.poll("the transfer figures are no object's name", timeout, probe)


# A row of a long list is never this high; a row whose extents were read wrongly grew with its
# place in the list (a row 112 px high at y=436 was said to be 437 px high).
ROW_AT_MOST = 400


def row_extents(program, timeout):
    """The extents (in the window) of the showing items of each long list, the lists whose
    items say their place in them: each as high as a row can be, and each item below the one
    before it, touching it at most (magnifiers frame what these say). Returns how many rows,
    in how many lists, were looked at."""
    def probe():
        lists = {}
        for document in documents(program) or []:
            for node in walk(document):
                if node.get_role_name() != "list item" or "showing" not in states_of(node):
                    continue
                attributes = node.get_attributes() or {}
                if "posinset" not in attributes:
                    continue
                box = node.get_extents(Atspi.CoordType.WINDOW)
                lists.setdefault(hash(node.get_parent()), []).append(
                    (int(attributes["posinset"]), box.y, box.height))
        return lists or None

    lists = program.poll("no row of a long list is shown", timeout, probe)
    wrong = []
    rows = 0
    for items in lists.values():
        items.sort()
        rows += len(items)
        for place, y, height in items:
            if not 0 < height <= ROW_AT_MOST:
                wrong.append(f"row {place} at y={y} is {height} px high")
        for (place, y, height), (_, next_y, _) in zip(items, items[1:]):
            if next_y < y + height - 1:
                wrong.append(f"row {place} at y={y}, {height} px high, overlaps the next at y={next_y}")
    if wrong:
        raise Failure(f"{len(wrong)} wrong extents of {rows} rows: {'; '.join(wrong[:6])}")
    return rows, len(lists)


def dump(program):
    def show(node, depth):
        states = " ".join(sorted(states_of(node) & {"enabled", "showing", "focused", "checked",
                                                      "selected", "editable", "active"}))
        print(f"{'  ' * depth}[{node.get_role_name()}] {node.get_name()!r} {states}")
        for child in children(node):
            show(child, depth + 1)

    app = program.application()
    if app is None:
        print(f"no application of process {program.pid} on the accessibility bus")
        return
    show(app, 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--catalogs")
    parser.add_argument("--language", default="en")
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--window", help="the program's X window, for keys sent by xdotool")
    parser.add_argument("command")
    parser.add_argument("args", nargs="*")
    parser.add_argument("--state", action="append", default=[])
    options = parser.parse_args()
    catalog = {}
    if options.catalogs:
        with open(os.path.join(options.catalogs, f"{options.language}.json"), encoding="utf-8") as f:
            catalog = json.load(f)
    program = Program(options.pid, catalog)
    # Calls to a busy program may take long on a loaded machine; the polls bound the waits.
    Atspi.set_timeout(10000, 20000)
    command, args, timeout = options.command, options.args, options.timeout
    arity = {"wait": 2, "gone": 2, "press": 2, "type": 3, "title": 0, "windows": 0,
             "app-name": 0, "focused": 0, "figures": 0,
             "check-names": 0, "picker-location": 1, "picker-accept": 0, "dump": 0,
             "focus": 2, "tab-round": 2, "announced": 2, "row-extents": 0}
    if command != "keys" and arity.get(command) != len(args):
        parser.error(f"{command}: wrong arguments")
    try:
        if command == "wait":
            program.wait(args[0], args[1], timeout, tuple(options.state))
        elif command == "gone":
            program.poll(f"the {args[0]} {program.name(args[1])!r} is still shown", timeout,
                         lambda: program.find(args[0], args[1]) is None)
        elif command == "press":
            press(program, args[0], args[1], timeout)
        elif command == "type":
            type_into(program, args[0], args[1], args[2], timeout)
        elif command == "title":
            frames = program.poll("no window", timeout,
                                  lambda: [w for w in program.windows() if w.get_role_name() == "frame"])
            print(frames[0].get_name())
        elif command == "app-name":
            app = program.poll("the program is not on the accessibility bus", timeout,
                               program.application)
            print(app.get_name())
        elif command == "focused":
            print(focused(program, timeout))
        elif command == "figures":
            print(figures(program, timeout))
        elif command == "windows":
            print(len(program.windows()))
        elif command == "check-names":
            controls, items, rows = check_names(program, timeout)
            print(f"{controls} controls named, in {items} list items, {rows} rows with their status")
        elif command == "focus":
            focus_control(program, args[0], args[1], timeout)
        elif command == "keys":
            send_named_keys(args)
        elif command == "tab-round":
            if options.window is None:
                parser.error("tab-round: --window is needed")
            print(tab_round(program, args[0], args[1], options.window, timeout))
        elif command == "announced":
            print(announced(program, args[0], args[1], timeout))
        elif command == "picker-location":
            picker_location(program, args[0], timeout)
        elif command == "picker-accept":
            picker_accept(program, timeout)
        elif command == "row-extents":
            rows, lists = row_extents(program, timeout)
            print(f"{rows} rows of {lists} long lists with the extents they are drawn at")
        elif command == "dump":
            dump(program)
    except Failure as failure:
        print(f"a11y {command}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
