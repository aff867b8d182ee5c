"""Checks what the udev rule grants the user at the seat: only the input
nodes of accelerometers on the buses the daemon reads (IsLaptopInputBus in
motion/linux/input_accel.cc), never a virtual device (uinput makes those,
claiming any bus), and no IIO node (the daemon reads IIO through sysfs,
which every user may read; the node is single-open, so a grant would let
the seated user block other readers).

    python3 packaging/check_udev_rule.py packaging/linux/70-quimble-accelerometer.rules
"""

import re
import sys

# BUS_ISA, BUS_I8042, BUS_I2C, BUS_HOST, BUS_SPI, BUS_INTEL_ISHTP, BUS_AMD_SFH
LAPTOP_BUSES = {"0010", "0011", "0018", "0019", "001c", "001f", "0020"}


def main(path):
    faults = []
    grants = 0
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if 'TAG+="uaccess"' not in line:
                continue
            grants += 1
            where = "line %d: " % n
            if 'SUBSYSTEM=="input"' not in line:
                faults.append(where + "grants a node that is not an input device")
            if 'DEVPATH!="/devices/virtual/*"' not in line:
                faults.append(where + "does not leave out virtual devices")
            m = re.search(r'ATTRS\{id/bustype\}=="([^"]*)"', line)
            if not m:
                faults.append(where + "matches any bus")
            elif set(m.group(1).split("|")) != LAPTOP_BUSES:
                faults.append(where + "buses %s, not the daemon's %s" %
                              (m.group(1), "|".join(sorted(LAPTOP_BUSES))))
    if grants == 0:
        faults.append("no grant at all")
    for fault in faults:
        print("%s: %s" % (path, fault), file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
