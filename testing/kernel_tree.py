"""Fake kernel trees for the Linux motion source: a sysfs root and a dev root
laid out as the kernel lays them out, to point QUIMBLE_SYSFS_ROOT and
QUIMBLE_DEV_ROOT at.

IIO devices live at sys/devices/<parent>/iio:deviceN with a symlink from
sys/bus/iio/devices; input devices at sys/devices/<parent>/input/inputN with
eventN below it, a symlink from sys/class/input, and their event node at
dev/input/eventN as a FIFO that the test writes struct input_event records
into. Values are written as the kernel prints them: one value and a line
feed.
"""

import os
import shutil
import struct
import tempfile

EV_SYN, EV_ABS = 0x00, 0x03
SYN_REPORT = 0
ABS_X, ABS_Y, ABS_Z = 0, 1, 2

# A cros-ec style accelerometer: 16384 counts per g.
CROS_EC_SCALE = "0.000598550"
COUNTS_PER_G = 16384


def input_event(type_, code, value):
    """One struct input_event of a 64-bit machine: timeval, type, code, value."""
    return struct.pack("@llHHi", 0, 0, type_, code, value)


def abs_report(x, y, z):
    return (input_event(EV_ABS, ABS_X, x) + input_event(EV_ABS, ABS_Y, y) +
            input_event(EV_ABS, ABS_Z, z) + input_event(EV_SYN, SYN_REPORT, 0))


class KernelTree:
    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="quimble-tree-")
        self.root = self.tmp.name
        self.sys = os.path.join(self.root, "sys")
        self.dev = os.path.join(self.root, "dev")
        for d in ("bus/iio/devices", "class/input"):
            os.makedirs(os.path.join(self.sys, d))
        os.makedirs(os.path.join(self.dev, "input"))

    def env(self):
        return {"QUIMBLE_SYSFS_ROOT": self.sys, "QUIMBLE_DEV_ROOT": self.dev}

    @staticmethod
    def write(path, value):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("%s\n" % value)

    def add_iio(self, n, parent, attrs):
        """Returns the device's real directory."""
        name = "iio:device%d" % n
        real = os.path.join(self.sys, "devices", parent, name)
        os.makedirs(real)
        for file, value in attrs.items():
            self.write(os.path.join(real, file), value)
        link = os.path.join(self.sys, "bus/iio/devices", name)
        os.symlink(os.path.relpath(real, os.path.dirname(link)), link)
        return real

    def remove_iio(self, n, real):
        """The driver unbinds: the device and its link go."""
        os.unlink(os.path.join(self.sys, "bus/iio/devices", "iio:device%d" % n))
        shutil.rmtree(real)

    def add_input(self, n, parent, attrs, mode=0o660):
        """Returns the event node, a FIFO."""
        dev = os.path.join(self.sys, "devices", parent, "input", "input%d" % n)
        event = os.path.join(dev, "event%d" % n)
        os.makedirs(event)
        for file, value in attrs.items():
            self.write(os.path.join(dev, file), value)
        os.symlink("..", os.path.join(event, "device"))
        link = os.path.join(self.sys, "class/input", "event%d" % n)
        os.symlink(os.path.relpath(event, os.path.dirname(link)), link)
        node = os.path.join(self.dev, "input", "event%d" % n)
        os.mkfifo(node)
        os.chmod(node, mode)
        return node

    def open_to(self, mode):
        """Lets another user look at the whole tree."""
        for dirpath, dirnames, filenames in os.walk(self.root):
            os.chmod(dirpath, mode)
            for f in filenames:
                p = os.path.join(dirpath, f)
                if not os.path.islink(p) and not p.startswith(os.path.join(self.dev, "input")):
                    os.chmod(p, 0o644)

    def close(self):
        self.tmp.cleanup()


def cros_ec_base(tree, n=0):
    """A Chromebook's base accelerometer lying flat: 1 g on z."""
    return tree.add_iio(n, "platform/cros-ec-accel.%d" % n, {
        "name": "cros-ec-accel", "location": "base", "in_accel_scale": CROS_EC_SCALE,
        "in_accel_x_raw": 0, "in_accel_y_raw": 0, "in_accel_z_raw": COUNTS_PER_G,
        "sampling_frequency": "125.000000",
    })


def lis3lv02d(tree, n=5, mode=0o660):
    """An HP laptop's accelerometer; its events are in milli-g."""
    return tree.add_input(n, "platform/lis3lv02d", {
        "name": "ST LIS3LV02DL Accelerometer", "properties": "40", "capabilities/abs": "7",
        "id/bustype": "0019",
    }, mode=mode)
