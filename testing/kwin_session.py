"""What a test sees of a KWin Wayland session, over its session bus.

  python3 -m testing.kwin_session screenshot <out.png>
  python3 -m testing.kwin_session windows

screenshot: the whole workspace through org.kde.KWin.ScreenShot2 (KWin must
run with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1), as a PNG.
windows: one JSON list of KWin's windows, each with caption, resourceClass,
x, y, width, height, skipTaskbar, skipSwitcher and active, from a KWin
script that hands them back over the bus.
"""

import os
import subprocess
import sys
import tempfile

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

# QImage formats KWin hands out, as ImageMagick reads their bytes.
FORMATS = {4: "bgra", 5: "bgra", 6: "bgra"}


def screenshot(out):
    bus = dbus.SessionBus()
    shots = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                           "org.kde.KWin.ScreenShot2")
    read, write = os.pipe()
    meta = shots.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(write))
    os.close(write)
    chunks = []
    while True:
        chunk = os.read(read, 1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(read)
    data = b"".join(chunks)
    width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
    fmt = FORMATS.get(int(meta["format"]))
    if fmt is None:
        sys.exit(f"kwin_session: unknown image format {int(meta['format'])}")
    rows = b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", f"{fmt}:-",
                    "-alpha", "off", out], input=rows, check=True)


SCRIPT = """
var out = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
  var c = clients[i];
  var g = c.frameGeometry;
  out.push({caption: String(c.caption), resourceClass: String(c.resourceClass),
            x: g.x, y: g.y, width: g.width, height: g.height,
            skipTaskbar: !!c.skipTaskbar, skipSwitcher: !!c.skipSwitcher, active: !!c.active});
}
callDBus("%(name)s", "/", "io.github.quimble.KWinTest", "Windows", JSON.stringify(out));
"""


class Receiver(dbus.service.Object):
    def __init__(self, bus, loop):
        super().__init__(bus, "/")
        self.loop = loop
        self.windows = None

    @dbus.service.method("io.github.quimble.KWinTest", in_signature="s")
    def Windows(self, text):
        self.windows = text
        self.loop.quit()


def windows():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = "io.github.quimble.KWinTest"
    held = dbus.service.BusName(name, bus)
    loop = GLib.MainLoop()
    receiver = Receiver(bus, loop)
    scripting = dbus.Interface(bus.get_object("org.kde.KWin", "/Scripting"),
                               "org.kde.kwin.Scripting")
    plugin = f"quimble-windows-{os.getpid()}"
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(SCRIPT % {"name": name})
        path = f.name
    try:
        number = scripting.loadScript(path, plugin, signature="ss")
        script = bus.get_object("org.kde.KWin", f"/{int(number)}")
        dbus.Interface(script, "org.kde.kwin.Script").run()
        GLib.timeout_add(5000, loop.quit)
        loop.run()
        scripting.unloadScript(plugin)
    finally:
        os.unlink(path)
    del held
    if receiver.windows is None:
        sys.exit("kwin_session: the script gave no windows")
    print(receiver.windows)


def main(argv):
    if len(argv) == 3 and argv[1] == "screenshot":
        screenshot(argv[2])
    elif len(argv) == 2 and argv[1] == "windows":
        windows()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
