"""A StatusNotifierWatcher with a host, on the session bus, for tests.

Desktops that show tray icons over D-Bus (KDE Plasma, GNOME's AppIndicator
extension, Xfce, Waybar) run a watcher that items register with, and a host
that draws them. This stands in for both:

  python3 -m testing.sni_watcher serve <log>   owns org.kde.StatusNotifierWatcher;
                                                appends "registered <service>" and
                                                "unregistered <service>" lines to <log>
  python3 -m testing.sni_watcher serve <log> --on-signal
                                                the same, but once connected it creates
                                                <log>.ready and takes the name only on
                                                SIGUSR1, so a test can time a tray's
                                                return without Python's start-up in it
  python3 -m testing.sni_watcher activate X Y  calls Activate(X, Y) on the item
  python3 -m testing.sni_watcher click X Y     clicks at X, Y on the X display (xdotool),
                                                then calls Activate(X, Y) at once
  python3 -m testing.sni_watcher icon <dir>    writes the item's IconName to
                                                <dir>/name and each IconPixmap as
                                                <dir>/<w>x<h>.png (via ImageMagick), and
                                                prints for each how many of its pixels
                                                stand out on a black and a white bar
  python3 -m testing.sni_watcher menu          asks the item's Menu object for its layout, as
                                                a host does before it pops the menu up
                                                (AboutToShow, then GetLayout), and prints
                                                one line per entry: id, toggle, label
  python3 -m testing.sni_watcher menu-click L  sends the "clicked" event to the entry
                                                labelled L, as a host does on a click
  python3 -m testing.sni_watcher menu-flood L N  as a hostile peer: GetGroupProperties with
                                                the id of the entry labelled L N times and
                                                no property names; prints the D-Bus error
                                                it gets, or "reply" with its size

The watcher serves the whole interface, its properties included in the
introspection data: Qt decides from them whether a tray is there.
"""

import os
import signal
import subprocess
import sys

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPS = "org.freedesktop.DBus.Properties"
DBUSMENU = "com.canonical.dbusmenu"

INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/>
      <arg name="values" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, WATCHER_PATH)
        self._bus = bus
        self._log = log
        self._items = []

    def _note(self, line):
        with open(self._log, "a") as f:
            f.write(line + "\n")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item may name its well-known service or only an object path.
        name = service if not service.startswith("/") else sender + service
        if name in self._items:
            return
        self._items.append(name)
        self._note("registered " + name)
        self.StatusNotifierItemRegistered(name)
        bus_name = name.split("/")[0]

        def gone(owner, name=name):
            if owner == "" and name in self._items:
                self._items.remove(name)
                self._note("unregistered " + name)
                self.StatusNotifierItemUnregistered(name)

        self._bus.watch_name_owner(bus_name, gone)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _props(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self._items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._props()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._props()

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return INTROSPECTION


def serve(log, on_signal=False):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, log)
    if on_signal:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
        open(log + ".ready", "w").close()
        signal.sigwait({signal.SIGUSR1})
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # owned while it lives
    watcher.StatusNotifierHostRegistered()
    GLib.MainLoop().run()
    del name


def item_address(bus):
    watcher = bus.get_object(WATCHER, WATCHER_PATH)
    items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS)
    if not items:
        sys.exit("sni_watcher: no item registered")
    service, _, path = str(items[-1]).partition("/")
    return service, "/" + path if path else "/StatusNotifierItem"


def item(bus):
    return bus.get_object(*item_address(bus))


def menu_object(bus):
    service, path = item_address(bus)
    menu_path = bus.get_object(service, path).Get(ITEM, "Menu", dbus_interface=PROPS)
    return bus.get_object(service, menu_path)


def menu_entries(menu):
    """The menu's entries as (id, properties), depth first, as a host reads them."""
    menu.AboutToShow(dbus.Int32(0), dbus_interface=DBUSMENU)
    _revision, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                       dbus_interface=DBUSMENU)
    entries = []

    def walk(node):
        node_id, props, children = node
        if node_id != 0:
            entries.append((int(node_id), props))
        for child in children:
            walk(child)

    walk(layout)
    return entries


def entry_line(node_id, props):
    toggle = "-"
    if props.get("toggle-type", ""):
        toggle = "%s:%d" % (props["toggle-type"], int(props.get("toggle-state", -1)))
    kind = str(props.get("type", "standard"))
    enabled = "enabled" if bool(props.get("enabled", True)) else "disabled"
    # Labels mark their access key with "_" and write a real one as "__".
    label = str(props.get("label", "")).replace("__", "\0").replace("_", "").replace("\0", "_")
    return f"{node_id} {kind} {enabled} {toggle} {label}"


def visible(rgba, bar):
    """How many pixels stand out from a bar of grey level `bar` (0 or 255)."""
    n = 0
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        level = (0.2126 * r + 0.7152 * g + 0.0722 * b) * a / 255 + bar * (255 - a) / 255
        n += abs(level - bar) >= 96
    return n


def main(argv):
    if len(argv) >= 2 and argv[0] == "serve":
        serve(argv[1], on_signal="--on-signal" in argv[2:])
    elif len(argv) == 3 and argv[0] == "activate":
        item(dbus.SessionBus()).Activate(int(argv[1]), int(argv[2]), dbus_interface=ITEM)
    elif len(argv) == 3 and argv[0] == "click":
        # As a host on X sees a click on its icon: the press and release
        # (xdotool), then Activate at once.
        target = item(dbus.SessionBus())
        subprocess.run(["xdotool", "mousemove", argv[1], argv[2], "click", "1"], check=True)
        target.Activate(int(argv[1]), int(argv[2]), dbus_interface=ITEM)
    elif len(argv) == 2 and argv[0] == "icon":
        props = item(dbus.SessionBus()).GetAll(ITEM, dbus_interface=PROPS)
        os.makedirs(argv[1], exist_ok=True)
        with open(os.path.join(argv[1], "name"), "w") as f:
            f.write(str(props.get("IconName", "")) + "\n")
        for width, height, data in props.get("IconPixmap", []):
            # ARGB32 in network byte order, as the item protocol has it.
            argb = bytes(bytearray(data))
            rgba = bytearray()
            for i in range(0, len(argb), 4):
                rgba += argb[i + 1:i + 4] + argb[i:i + 1]
            subprocess.run(
                ["convert", "-size", f"{width}x{height}", "-depth", "8", "RGBA:-",
                 os.path.join(argv[1], f"{width}x{height}.png")],
                input=bytes(rgba), check=True)
            print(f"{width}x{height} on-black={visible(rgba, 0)} on-white={visible(rgba, 255)}")
    elif len(argv) == 1 and argv[0] == "menu":
        for node_id, props in menu_entries(menu_object(dbus.SessionBus())):
            print(entry_line(node_id, props))
    elif len(argv) == 2 and argv[0] == "menu-click":
        menu = menu_object(dbus.SessionBus())
        for node_id, props in menu_entries(menu):
            if entry_line(node_id, props).split(" ", 4)[4] == argv[1]:
                menu.Event(dbus.Int32(node_id), "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(0), dbus_interface=DBUSMENU)
                return
        sys.exit(f"sni_watcher: no menu entry {argv[1]!r}")
    elif len(argv) == 3 and argv[0] == "menu-flood":
        menu = menu_object(dbus.SessionBus())
        ids = [node_id for node_id, props in menu_entries(menu)
               if entry_line(node_id, props).split(" ", 4)[4] == argv[1]]
        if not ids:
            sys.exit(f"sni_watcher: no menu entry {argv[1]!r}")
        try:
            reply = menu.GetGroupProperties(dbus.Array(ids[:1] * int(argv[2]), signature="i"),
                                            dbus.Array([], signature="s"),
                                            dbus_interface=DBUSMENU, timeout=120)
            print(f"reply {len(reply)}")
        except dbus.exceptions.DBusException as e:
            print(e.get_dbus_name())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
