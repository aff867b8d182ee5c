#!/usr/bin/env python3
"""Measures the daemon's Linux motion source on a fake kernel tree and prints
Markdown tables.

    python3 -m tools.measure_linux_sensor [path to daemon]

from the repository root. No audio server is needed (none is used).

Figures:
  - CPU of the motion source's thread ("motion-source") polling an IIO
    accelerometer at 125 samples/s, and of the whole daemon, over 20 s, from
    /proc/<pid>/task/*/schedstat;
  - raw value written to the fake sensor to hit line on stdout: 60 steps of
    0.6 g, 300 ms apart, at sensitivity 0.5;
  - how slaps register at 125, 50 and 20 samples/s: a slap is a damped
    40 Hz oscillation (decay 15 ms) written into the raw attribute at 1 kHz;
    the detector sees it through the source's own sampling. Each strength is
    slapped 20 times at sensitivity 0.5, with a random phase.
"""

import math
import os
import random
import sys
import time

from testing.daemon_harness import HIT, Daemon, wait_for
from testing.kernel_tree import COUNTS_PER_G, CROS_EC_SCALE, KernelTree

NO_AUDIO = {"PULSE_SERVER": "unix:/nonexistent/quimble-no-pulse"}


def pct(values, p):
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]


def start(tree, rate_hz):
    real = tree.add_iio(0, "platform/cros-ec-accel.0", {
        "name": "cros-ec-accel", "location": "base", "in_accel_scale": CROS_EC_SCALE,
        "in_accel_x_raw": 0, "in_accel_y_raw": 0, "in_accel_z_raw": COUNTS_PER_G,
        "sampling_frequency": "%f" % rate_hz,
    })
    env = dict(NO_AUDIO)
    env.update(tree.env())
    os.environ.pop("QUIMBLE_SPU_REPORTS", None)
    d = Daemon(DAEMON, env=env, with_sensor=False)
    if not wait_for(lambda: "Motion sensor: iio:device0" in d.stderr_text(), timeout=5):
        raise SystemExit("the daemon did not open the fake sensor:\n" + d.stderr_text())
    d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false}\n')
    time.sleep(0.3)
    return d, os.path.join(real, "in_accel_x_raw")


def write_raw(path, counts):
    fd = os.open(path, os.O_WRONLY | os.O_TRUNC)
    os.write(fd, b"%d\n" % counts)
    os.close(fd)


def on_cpu_ns(pid):
    """Nanoseconds on a CPU so far: (the motion-source thread, the whole
    process), from schedstat, which counts in ns where stat counts in ticks."""
    source = whole = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
            name = f.read().strip()
        with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
            ns = int(f.read().split()[0])
        whole += ns
        if name == "motion-source":
            source += ns
    return source, whole


def cpu(seconds=20.0):
    tree = KernelTree()
    d, _ = start(tree, 125)
    try:
        s0, p0 = on_cpu_ns(d.proc.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        s1, p1 = on_cpu_ns(d.proc.pid)
        wall = time.monotonic() - t0
        return (100.0 * (s1 - s0) / 1e9 / wall, 100.0 * (p1 - p0) / 1e9 / wall)
    finally:
        d.close()
        tree.close()


def latency(n=60):
    tree = KernelTree()
    d, raw = start(tree, 125)
    out = []
    try:
        d.lines_for(0.2)
        level = 0
        for _ in range(n):
            level = 0 if level else round(0.6 * COUNTS_PER_G)
            t0 = time.monotonic()
            write_raw(raw, level)
            while True:
                kind, data, t = d.next_line(timeout=5)
                if data == HIT:
                    out.append((t - t0) * 1000.0)
                    break
            time.sleep(0.3)
    finally:
        d.close()
        tree.close()
    return out


def slap_rates(rates=(125, 50, 20), strengths=(0.4, 0.7, 1.0, 2.0), slaps=20):
    rows = []
    rng = random.Random(7)
    for rate in rates:
        tree = KernelTree()
        d, raw = start(tree, rate)
        try:
            d.lines_for(0.2)
            row = []
            for g in strengths:
                hits = 0
                for _ in range(slaps):
                    # A random start so the source's samples fall anywhere
                    # in the slap.
                    time.sleep(rng.uniform(0, 0.05))
                    t0 = time.monotonic()
                    while True:
                        t = time.monotonic() - t0
                        if t > 0.1:
                            break
                        a = g * math.exp(-t / 0.015) * math.sin(2 * math.pi * 40 * t)
                        write_raw(raw, round(a * COUNTS_PER_G))
                        time.sleep(0.001)
                    write_raw(raw, 0)
                    hits += sum(1 for l in d.lines_for(0.35) if l == HIT)
                row.append(hits)
            rows.append((rate, row))
        finally:
            d.close()
            tree.close()
    return strengths, slaps, rows


def main():
    print("| Measure | Result | Aim |")
    print("|---|---|---|")
    source, whole = cpu()
    print("| CPU of the motion source, IIO at 125 samples/s, 20 s | %.2f %% of one core "
          "(whole daemon %.2f %%) | <= 0.5 %% |" % (source, whole))
    lat = latency()
    print("| Raw value written to hit line (%d steps of 0.6 g) | p50 %.1f ms, p99 %.1f ms, "
          "max %.1f ms | p99 <= 20 ms |" % (len(lat), pct(lat, 50), pct(lat, 99), max(lat)))
    print()
    strengths, slaps, rows = slap_rates()
    print("| Samples/s | " + " | ".join("%.1f g slap" % g for g in strengths) + " |")
    print("|---|" + "---|" * len(strengths))
    for rate, row in rows:
        print("| %d | " % rate + " | ".join("%d / %d hits" % (h, slaps) for h in row) + " |")


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             "build/Quimble.app/Contents/Resources/vorple-core-daemon")
    main()
