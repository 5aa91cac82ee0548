#!/usr/bin/python3
"""Reads a running program's accessibility tree from the AT-SPI bus, as a
screen reader does: the session bus names the accessibility bus
(org.a11y.Bus GetAddress), whose registry lists the applications; the one
whose connection belongs to the given process is walked over D-Bus.

  atspi.py --pid PID [--timeout S] tree
      prints the tree of the program's windows as JSON: each node has its
      role, name, description, states, screen extents and children
  atspi.py --pid PID [--timeout S] [--window NAME] find ROLE NAME
      waits until a showing node of that role ("any": of any role) and name
      is there and prints the middle of it on screen and its extents,
      "X Y LEFT TOP WIDTH HEIGHT"; with --window only inside the program's
      window of that name
  atspi.py --pid PID [--timeout S] [--window NAME] press ROLE NAME [--mouse] [--follow]
      waits for that node and does its first action, as assistive
      technology presses a button, or with --mouse clicks its middle with
      the pointer (xdotool), as a user does; with --follow it then waits
      for the window the press shows (a popup is no child of the
      application: a screen reader learns of it by its "showing" event)
      and prints its tree as JSON

Exits 1 with a message when the bus, the program or the node is not found.
Needs only python3-gi (Gio); the program must run with Qt's AT-SPI bridge
on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) in the same session bus.
"""
import argparse
import json
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"
# AtspiStateType bits of the first word of GetState.
STATES = {4: "checked", 8: "enabled", 11: "focusable", 12: "focused", 23: "selected", 24: "sensitive",
          25: "showing", 30: "visible"}
# A malformed or endless tree must not hang the walk.
MAX_NODES = 20000
MAX_DEPTH = 64


class Bus:
    def __init__(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, name, path, interface, method, args=None, reply=None):
        return self.conn.call_sync(name, path, interface, method, args,
                                   GLib.VariantType(reply) if reply else None,
                                   Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def prop(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)), "(v)")[0]

    def listen_for_shown_windows(self, app):
        """From now on, collects the paths of the program's windows as they show."""
        self.shown = []

        def on_state(_conn, _sender, path, _iface, _member, params):
            kind, on = params.unpack()[0:2]
            if kind == "showing" and on == 1:
                self.shown.append(path)

        self.conn.signal_subscribe(app, "org.a11y.atspi.Event.Object", "StateChanged", None, None,
                                   Gio.DBusSignalFlags.NONE, on_state)
        # The program sends only the events someone registered for.
        self.call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
                  GLib.Variant("(sass)", ("object:state-changed:showing", [], "")))

    def top_of(self, app, path):
        """The topmost object above path below the application, by Parent."""
        for _ in range(MAX_DEPTH):
            parent = self.prop(app, path, ACCESSIBLE, "Parent")
            if parent[1] in (ROOT, "/org/a11y/atspi/null") or parent[0] != app:
                return path
            path = parent[1]
        return path

    def shown_window(self, app, deadline):
        """The tree of the first window shown since listening began that is
        no child of the application (a popup), or None at the deadline."""
        context = GLib.MainContext.default()
        known = {p for _n, p in self.call(app, ROOT, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]}
        while True:
            while self.shown:
                path = self.shown.pop(0)
                try:
                    top = self.top_of(app, path)
                    if top not in known:
                        return self.node(app, top)
                except GLib.Error:
                    continue
            if time.monotonic() >= deadline:
                return None
            # Woken by the next signal, or by this short timer at most.
            GLib.timeout_add(100, lambda: False)
            context.iteration(True)

    def application_of(self, pid):
        """The bus name of the program's accessible application, or None."""
        for name, _path in self.call("org.a11y.atspi.Registry", ROOT, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]:
            try:
                owner = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
            except GLib.Error:
                continue
            if owner == pid:
                return name
        return None

    def gather(self, requests):
        """Sends every request at once and waits for all replies: the program
        answers on its GUI thread, and one by one a busy program's tree takes
        minutes. Each result is the unpacked reply or the GLib.Error."""
        results = [None] * len(requests)
        left = [len(requests)]

        def done(conn, res, i):
            try:
                results[i] = conn.call_finish(res).unpack()
            except GLib.Error as e:
                results[i] = e
            left[0] -= 1

        for i, (name, path, interface, method, args, reply) in enumerate(requests):
            self.conn.call(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                           Gio.DBusCallFlags.NONE, 20000, None, done, i)
        context = GLib.MainContext.default()
        while left[0] > 0:
            context.iteration(True)
        return results

    def node(self, name, path):
        """The node at path and, below it, its showing descendants (what is
        hidden is not walked), as plain data; level by level."""
        root = {"bus": name, "path": path}
        level = [(root, 0)]
        count = 0
        while level:
            requests = []
            for n, _depth in level:
                b, p = n["bus"], n["path"]
                props = "org.freedesktop.DBus.Properties"
                requests += [
                    (b, p, ACCESSIBLE, "GetState", None, "(au)"),
                    (b, p, ACCESSIBLE, "GetRoleName", None, "(s)"),
                    (b, p, props, "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)"),
                    (b, p, props, "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Description")), "(v)"),
                    (b, p, ACCESSIBLE, "GetInterfaces", None, "(as)"),
                    # 0: screen coordinates.
                    (b, p, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), "((iiii))"),
                    (b, p, ACCESSIBLE, "GetChildren", None, "(a(so))"),
                ]
            results = self.gather(requests)
            following = []
            for k, (n, depth) in enumerate(level):
                state, role, nm, desc, interfaces, extents, children = results[7 * k:7 * k + 7]
                if isinstance(state, GLib.Error) and n is root:
                    raise state
                # A node that went away while we walked keeps empty fields.
                def ok(v, default):
                    return default if isinstance(v, GLib.Error) else v[0]
                words = ok(state, [])
                first = words[0] if words else 0
                n.update({
                    "role": ok(role, ""),
                    "name": ok(nm, ""),
                    "description": ok(desc, ""),
                    "states": [s for bit, s in STATES.items() if first & (1 << bit)],
                    "children": [],
                })
                interfaces = ok(interfaces, [])
                n["actions"] = "org.a11y.atspi.Action" in interfaces
                if "org.a11y.atspi.Component" in interfaces and not isinstance(extents, GLib.Error):
                    n["extents"] = list(extents[0])
                count += 1
                # A malformed or endless tree must not hang the walk.
                if "showing" not in n["states"] or depth >= MAX_DEPTH or count >= MAX_NODES:
                    continue
                for child_name, child_path in ok(children, []):
                    child = {"bus": child_name, "path": child_path}
                    n["children"].append(child)
                    following.append((child, depth + 1))
            level = following
        return root


def nodes(tree):
    yield tree
    for c in tree["children"]:
        yield from nodes(c)


def find(tree, role, name, window=None):
    for top in tree["children"]:
        if window is not None and top["name"] != window:
            continue
        for n in nodes(top):
            if (role == "any" or n["role"] == role) and n["name"] == name and "showing" in n["states"]:
                return n
    return None


def main():
    parser = argparse.ArgumentParser(description="Reads a program's tree from the AT-SPI bus.")
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("command", choices=["tree", "find", "press"])
    parser.add_argument("role", nargs="?")
    parser.add_argument("name", nargs="?")
    parser.add_argument("--follow", action="store_true")
    parser.add_argument("--mouse", action="store_true")
    parser.add_argument("--window")
    a = parser.parse_intermixed_args()
    if a.command != "tree" and (a.role is None or a.name is None):
        parser.error("find and press need a role and a name")
    deadline = time.monotonic() + a.timeout
    problem = "the accessibility bus did not answer"
    bus = None
    while True:
        try:
            if bus is None:
                bus = Bus()
                app = bus.application_of(a.pid)
                if app is not None and a.follow:
                    bus.listen_for_shown_windows(app)
            if app is None:
                bus = None
                problem = "process %d has no application on the accessibility bus" % a.pid
            else:
                tree = bus.node(app, ROOT)
                if a.command == "tree":
                    json.dump(tree, sys.stdout, indent=1)
                    print()
                    return 0
                n = find(tree, a.role, a.name, a.window)
                x, y, w, h = n.get("extents", [0, 0, 0, 0]) if n else [0, 0, 0, 0]
                if n is None:
                    problem = "no showing %s named %r" % (a.role, a.name)
                elif a.command == "find":
                    print(x + w // 2, y + h // 2, x, y, w, h)
                    return 0
                else:
                    bus.shown = []
                    if a.mouse:
                        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2),
                                        "click", "1"], check=True, timeout=30)
                    else:
                        bus.call(n["bus"], n["path"], "org.a11y.atspi.Action", "DoAction",
                                 GLib.Variant("(i)", (0,)), "(b)")
                    if not a.follow:
                        return 0
                    window = bus.shown_window(app, time.monotonic() + a.timeout)
                    if window is None:
                        print("atspi: no window showed after the press", file=sys.stderr)
                        return 1
                    json.dump(window, sys.stdout, indent=1)
                    print()
                    return 0
        except GLib.Error as e:
            problem = e.message
            bus = None
        if time.monotonic() >= deadline:
            print("atspi: " + problem, file=sys.stderr)
            return 1
        time.sleep(0.25)


if __name__ == "__main__":
    sys.exit(main())
