"""The real Quimble app (offscreen) when its daemon misbehaves: killed while
the app runs, or writing 10 MB of garbage with no line feed.

    python3 -m e2e.hostile_app_test <path to Quimble.app>

In both cases the app must stay up, go quiet (no busy loop) and still answer
SIGTERM by ending its event loop and exiting 0, which shows its main thread
is not stuck. A killed daemon is noticed and started again, with the
settings sent anew. Writing to a daemon that has gone is covered in-process by the
daemon client's tests (a send after the daemon exited logs "Failed to write
to stdin: broken pipe" and returns); the real app sends only when the panel
changes, which this test cannot do from outside.

The first test starts the real daemon, which uses the fixed shared-memory
name /quimble_accel.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from testing.daemon_harness import wait_for

BUNDLE = None
GARBAGE_BYTES = 10 * 1024 * 1024
STARTED = re.compile(r"vorple-core-daemon started successfully \(pid (\d+)\)")


def proc_stat(pid):
    """(utime + stime in seconds, RSS in kB) of a live process, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return None
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks, rss


def gone(pid):
    """Whether the process has ended (reaped, or a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class App:
    def __init__(self, bundle):
        self.tmp = tempfile.TemporaryDirectory(prefix="quimble-hostile-app-")
        home = os.path.join(self.tmp.name, "home")
        os.mkdir(home)
        # A runtime folder of its own: the one-instance lock lives there.
        runtime = os.path.join(self.tmp.name, "run")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": runtime,
            "QUIMBLE_SPU_REPORTS": "/dev/null",
        })
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.out_path = os.path.join(self.tmp.name, "out.log")
        self.err_path = os.path.join(self.tmp.name, "err.log")
        self.out = open(self.out_path, "wb")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(
            [os.path.join(bundle, "Contents", "MacOS", "Quimble")],
            stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err, env=env)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode(errors="replace")

    def daemon_pid(self, timeout=20, nth=1):
        """The pid of the nth daemon the app started."""
        found = []

        def started():
            pids = [int(m.group(1)) for m in STARTED.finditer(self.output())]
            if len(pids) >= nth:
                found.append(pids[nth - 1])
            return bool(found)

        return found[0] if wait_for(started, timeout, 0.05) else None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()
        self.tmp.cleanup()

    def report(self):
        with open(self.err_path, "rb") as f:
            err = f.read().decode(errors="replace")
        return "--- app stdout\n%s\n--- app stderr\n%s" % (self.output()[-3000:], err[-3000:])


class HostileDaemonTest(unittest.TestCase):
    def run_app(self, bundle):
        app = App(bundle)
        self.addCleanup(app.close)
        return app

    def assert_settles_and_quits(self, app, label):
        """The app is alive, uses (almost) no CPU, and exits 0 on SIGTERM."""
        self.assertIsNone(app.proc.poll(), app.report())
        self.assertTrue(wait_for(lambda: self.cpu_over(app.proc.pid, 1.0) < 0.2, 30, 0),
                        "app keeps the CPU busy\n" + app.report())
        stat = proc_stat(app.proc.pid)
        print("%s: app RSS %d kB" % (label, stat[1]), file=sys.stderr)
        app.proc.send_signal(signal.SIGTERM)
        try:
            status = app.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.fail("app did not end its event loop on SIGTERM\n" + app.report())
        self.assertEqual(status, 0, app.report())
        return stat[1]

    def cpu_over(self, pid, seconds):
        a = proc_stat(pid)
        time.sleep(seconds)
        b = proc_stat(pid)
        if a is None or b is None:
            return 0.0
        return (b[0] - a[0]) / seconds

    def test_app_restarts_a_killed_daemon(self):
        app = self.run_app(BUNDLE)
        pid = app.daemon_pid()
        self.assertIsNotNone(pid, "daemon never started\n" + app.report())
        before = self.quiet_output(app)
        os.kill(pid, signal.SIGKILL)
        killed_at = time.monotonic()
        self.assertTrue(wait_for(lambda: gone(pid), 10), "daemon survived SIGKILL")
        # Noticed, said once, and a new daemon after the first backoff step
        # (1 s), which gets the settings again.
        second = app.daemon_pid(timeout=10, nth=2)
        restarted_after = time.monotonic() - killed_at
        self.assertIsNotNone(second, "the killed daemon was not started again\n" + app.report())
        self.assertNotEqual(second, pid)
        self.assertTrue(0.9 <= restarted_after <= 5, "restarted after %.1f s" % restarted_after)
        after = self.quiet_output(app)[len(before):]
        self.assertEqual(after.count("exited unexpectedly"), 1, app.report())
        self.assertIn("Syncing Config", after.split("started successfully")[-1], app.report())
        print("killed daemon: restarted after %.2f s" % restarted_after, file=sys.stderr)
        self.assert_settles_and_quits(app, "killed daemon")
        # An orderly quit ends the new daemon and starts no other.
        self.assertTrue(wait_for(lambda: gone(second), 10), "the new daemon outlived the app")
        self.assertEqual(len(STARTED.findall(app.output())), 2, app.report())
        self.assertNotIn("Failed to decode", app.output())

    def quiet_output(self, app):
        """The app's console once it has stopped writing for a second."""
        last = [None]

        def settled():
            out = app.output()
            same = out == last[0]
            last[0] = out
            return same
        self.assertTrue(wait_for(settled, 30, 1.0), "the app keeps logging\n" + app.report())
        return last[0]

    def test_app_survives_ten_megabytes_without_a_line_feed(self):
        # A copy of the bundle whose daemon is a script: 10 MB of bytes
        # without a LF on its output, then it reads its input until the app
        # goes away.
        tmp = tempfile.TemporaryDirectory(prefix="quimble-garbage-bundle-")
        self.addCleanup(tmp.cleanup)
        bundle = os.path.join(tmp.name, "Quimble.app")
        shutil.copytree(BUNDLE, bundle, symlinks=True)
        done = os.path.join(tmp.name, "written")
        fake = os.path.join(bundle, "Contents", "Resources", "vorple-core-daemon")
        os.remove(fake)
        with open(fake, "w") as f:
            f.write("#!/bin/sh\n"
                    "head -c %d /dev/urandom | tr -d '\\n'\n"
                    "touch '%s'\n"
                    "exec cat >/dev/null\n" % (GARBAGE_BYTES, done))
        os.chmod(fake, 0o755)

        app = self.run_app(bundle)
        self.assertIsNotNone(app.daemon_pid(), "fake daemon never started\n" + app.report())
        before = proc_stat(app.proc.pid)[1]
        self.assertTrue(wait_for(lambda: os.path.exists(done), 60),
                        "the app stopped reading its daemon's output\n" + app.report())
        after = self.assert_settles_and_quits(app, "10 MB without LF")
        print("10 MB without LF: app RSS %d kB before, %d kB after" % (before, after),
              file=sys.stderr)
        self.assertNotIn("Failed to decode", app.output())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: python3 -m e2e.hostile_app_test <Quimble.app>")
    BUNDLE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
