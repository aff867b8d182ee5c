"""Accelerometer report lines, as the sensor stand-in reads them.

The stand-in takes one input report per line: "<delay_us> <device> <hex
bytes>". An accelerometer report is 22 bytes; bytes 6-9, 10-13 and 14-17
carry x, y and z as signed 32-bit little-endian raw counts, 65536 counts to
one g (one sample unit); the other bytes are 0.

    python3 -m testing.reports X Y Z COUNT [X Y Z COUNT ...]

writes COUNT reports of each (x, y, z) in raw counts, one millisecond apart,
to standard output.
"""

import struct
import sys

REPORT_LEN = 22
COUNTS_PER_G = 65536
ONE = COUNTS_PER_G  # one sample unit in raw counts
_AXES = struct.Struct("<iii")
_AXES_AT = 6


def accel_report(x, y, z):
    """The 22 bytes of a report of raw counts x, y, z."""
    report = bytearray(REPORT_LEN)
    _AXES.pack_into(report, _AXES_AT, x, y, z)
    return bytes(report)


def accel_counts(report):
    """(x, y, z) raw counts of a 22-byte report."""
    if len(report) != REPORT_LEN:
        raise ValueError("an accelerometer report has %d bytes, not %d" % (REPORT_LEN, len(report)))
    return _AXES.unpack_from(report, _AXES_AT)


def report_line(delay_us, x, y, z):
    """One stand-in line: the report of x, y, z, `delay_us` after the one before."""
    return "%d accel %s\n" % (delay_us, accel_report(x, y, z).hex())


def main(args):
    if not args or len(args) % 4:
        sys.exit("usage: python3 -m testing.reports X Y Z COUNT [X Y Z COUNT ...]")
    values = [int(a, 0) for a in args]
    for k in range(0, len(values), 4):
        x, y, z, count = values[k:k + 4]
        sys.stdout.write(report_line(1000, x, y, z) * count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
