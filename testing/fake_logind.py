"""A stand-in for logind's sleep announcements on a private bus.

Owns org.freedesktop.login1 on the bus that DBUS_SYSTEM_BUS_ADDRESS names and
serves the two things a sleep-aware program uses: Manager.Inhibit, which
hands out a lock as the write end of a pipe, and the PrepareForSleep signal.
Driven over stdin and stdout, one word a line:

    in:  sleep | wake          emit PrepareForSleep(true | false)
    out: ready                 the name is owned
         inhibit WHAT MODE     a lock was handed out
         released              a lock's holder closed it

    python3 -m testing.fake_logind

With --spoof PID sleep|wake it is instead another local user's program: a
connection of its own, which owns no name, sends PrepareForSleep to the
process PID alone (a unicast signal, which the bus delivers whatever the
receiver subscribed to) and exits.
"""

import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"


def say(*words):
    sys.stdout.write(" ".join(words) + "\n")
    sys.stdout.flush()


class Manager(dbus.service.Object):
    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        r, w = os.pipe()

        def closed(fd, cond):
            # Every copy of the write end is gone: the holder let go.
            if os.read(fd, 1) == b"":
                os.close(fd)
                say("released")
                return False
            return True

        GLib.io_add_watch(r, GLib.IO_IN | GLib.IO_HUP, closed)
        lock = dbus.types.UnixFd(w)  # a copy travels in the reply
        os.close(w)
        say("inhibit", str(what), str(mode))
        return lock

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass


def spoof(pid, word):
    bus = dbus.SystemBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    for name in daemon.ListNames():
        if name.startswith(":") and daemon.GetConnectionUnixProcessID(name) == pid:
            msg = dbus.lowlevel.SignalMessage("/org/freedesktop/login1", MANAGER,
                                              "PrepareForSleep")
            msg.set_destination(name)
            msg.append(word == "sleep", signature="b")
            bus.send_message(msg)
            bus.flush()
            say("spoofed", name)
            return
    sys.exit("no connection of process %d" % pid)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--spoof":
        return spoof(int(sys.argv[2]), sys.argv[3])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName("org.freedesktop.login1", bus)  # noqa: F841 (kept owned)
    manager = Manager(bus, "/org/freedesktop/login1")
    loop = GLib.MainLoop()

    def command(fd, cond):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        word = line.strip()
        if word in ("sleep", "wake"):
            manager.PrepareForSleep(word == "sleep")
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
