#!/usr/bin/python3
"""Reads a running program's accessibility tree from the AT-SPI bus, as a
screen reader does: the session bus names the accessibility bus
(org.a11y.Bus GetAddress), whose registry lists the applications; the one
whose connection belongs to the given process is walked over D-Bus.

  atspi.py --pid PID [--timeout S] tree
      prints the tree of the program's windows as JSON: each node has its
      role, name, description, states, screen extents and children
  atspi.py --pid PID [--timeout S] find ROLE NAME
      waits until a showing node of that role and name is there and prints
      the middle of it on screen, "X Y"
  atspi.py --pid PID [--timeout S] press ROLE NAME [--follow]
      waits for that node and does its first action, as assistive
      technology presses a button; with --follow it then waits for the
      window the press shows (a popup is no child of the application: a
      screen reader learns of it by its "showing" event) and prints its
      tree as JSON

Exits 1 with a message when the bus, the program or the node is not found.
Needs only python3-gi (Gio); the program must run with Qt's AT-SPI bridge
on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) in the same session bus.
"""
import argparse
import json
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

    def node(self, name, path, depth=0, budget=None):
        """One node and, below it, its children, as plain data."""
        if budget is None:
            budget = [MAX_NODES]
        budget[0] -= 1
        words = self.call(name, path, ACCESSIBLE, "GetState", None, "(au)")[0]
        first = words[0] if words else 0
        out = {
            "role": self.call(name, path, ACCESSIBLE, "GetRoleName", None, "(s)")[0],
            "name": self.prop(name, path, ACCESSIBLE, "Name"),
            "description": self.prop(name, path, ACCESSIBLE, "Description"),
            "states": [s for bit, s in STATES.items() if first & (1 << bit)],
            "bus": name,
            "path": path,
            "children": [],
        }
        interfaces = self.call(name, path, ACCESSIBLE, "GetInterfaces", None, "(as)")[0]
        out["actions"] = "org.a11y.atspi.Action" in interfaces
        if "org.a11y.atspi.Component" in interfaces:
            # 0: screen coordinates.
            out["extents"] = list(self.call(name, path, "org.a11y.atspi.Component", "GetExtents",
                                            GLib.Variant("(u)", (0,)), "((iiii))")[0])
        if depth >= MAX_DEPTH:
            return out
        for child_name, child_path in self.call(name, path, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]:
            if budget[0] <= 0:
                break
            # A child that went away while we walked is left out.
            try:
                out["children"].append(self.node(child_name, child_path, depth + 1, budget))
            except GLib.Error:
                continue
        return out


def nodes(tree):
    yield tree
    for c in tree["children"]:
        yield from nodes(c)


def find(tree, role, name):
    for n in nodes(tree):
        if n["role"] == role and n["name"] == name and "showing" in n["states"]:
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
    a = parser.parse_args()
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
                n = find(tree, a.role, a.name)
                if n is None:
                    problem = "no showing %s named %r" % (a.role, a.name)
                elif a.command == "find":
                    x, y, w, h = n.get("extents", [0, 0, 0, 0])
                    print(x + w // 2, y + h // 2)
                    return 0
                else:
                    bus.shown = []
                    bus.call(n["bus"], n["path"], "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)),
                             "(b)")
                    if not a.follow:
                        return 0
                    window = bus.shown_window(app, time.monotonic() + min(a.timeout, 10.0))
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
