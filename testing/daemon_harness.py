"""A real vorple-core-daemon process for end-to-end tests and measurements.

The daemon runs with pipes on stdin and stdout, its stderr in a file, and the
sensor stand-in fed from a FIFO (QUIMBLE_SPU_REPORTS) with accelerometer
report lines (testing.reports); the reader keeps one report in eight.
"""

import os
import queue
import select
import subprocess
import sys
import tempfile
import threading
import time

from testing.reports import ONE, report_line

SHM_PATH = "/dev/shm/quimble_accel"

PONG = b'{"type":"event","action":"pong"}'
HIT = b'{"type":"event","action":"hit"}'
AUDIO_FAILED = b'{"type":"error","action":"audio_init_failed"}'
SENSOR_FAILED = b'{"type":"error","action":"sensor_init_failed"}'
SENSOR_NOT_FOUND = b'{"type":"error","action":"sensor_not_found"}'
_REOPEN = object()  # queued to the feeder: close the stream and open it again


def _others_may_run(path):
    """Whether a user other than the owner may run `path`: every folder on
    the way searchable by all, the file executable by all."""
    path = os.path.abspath(path)
    if not os.stat(path).st_mode & 0o001:
        return False
    folder = os.path.dirname(path)
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return False
        parent = os.path.dirname(folder)
        if parent == folder:
            return True
        folder = parent


_bundle_copies = {}


def runnable_by_others(path):
    """`path`, or the same daemon in a copy of its bundle that any user may
    run: a tree checked out under a private home (root's, say) is closed
    to the other users some tests run the daemon as. One copy per bundle
    for the process's life."""
    if _others_may_run(path):
        return path
    path = os.path.abspath(path)
    bundle = path
    while not bundle.endswith(".app") and os.path.dirname(bundle) != bundle:
        bundle = os.path.dirname(bundle)
    if not bundle.endswith(".app"):
        raise RuntimeError("no bundle around %s to copy for another user" % path)
    copy = _bundle_copies.get(bundle)
    if copy is None:
        import atexit
        import shutil
        top = tempfile.mkdtemp(prefix="quimble-bundle.")
        atexit.register(shutil.rmtree, top, True)
        os.chmod(top, 0o755)
        copy = os.path.join(top, os.path.basename(bundle))
        shutil.copytree(bundle, copy, symlinks=True)
        _bundle_copies[bundle] = copy
    return os.path.join(copy, os.path.relpath(path, bundle))


def rest(ms, z=ONE):
    """Reports at 1 kHz of a laptop at rest for `ms` milliseconds."""
    return "".join(report_line(1000, 0, 0, z) for _ in range(ms))


def jolt(ms=24, x=ONE, z=ONE):
    """A sustained jolt long enough to survive one-in-eight decimation."""
    return "".join(report_line(1000, x, 0, z) for _ in range(ms))


class Daemon:
    """`user`, a (uid, gid) pair, runs the daemon as that user with no
    supplementary groups (the caller must be root); the stand-in's FIFO is
    then opened to that user.

    How the launcher hands over the standard descriptors:
    `closed` lists descriptors (of 0, 1, 2) the daemon starts without, as
    after `1>&- 2>&-`; `nonblocking` lists "stdin" and "stdout" for pipes
    whose daemon end is in non-blocking mode; `hold_output` leaves the
    daemon's output unread until `read_output` is called."""

    def __init__(self, path, env=None, with_sensor=True, user=None, closed=(), nonblocking=(),
                 hold_output=False):
        self.tmp = tempfile.TemporaryDirectory(prefix="quimble-e2e-")
        self.stderr_path = os.path.join(self.tmp.name, "stderr")
        full_env = dict(os.environ)
        if env:
            full_env.update(env)
        self.fifo = None
        if with_sensor:
            self.fifo = os.path.join(self.tmp.name, "reports")
            os.mkfifo(self.fifo)
            if user is not None:
                os.chmod(self.tmp.name, 0o711)
                os.chown(self.fifo, user[0], user[1])
            full_env["QUIMBLE_SPU_REPORTS"] = self.fifo
        self._stderr = open(self.stderr_path, "wb")
        as_user = {}
        if user is not None:
            as_user = {"user": user[0], "group": user[1], "extra_groups": []}
            path = runnable_by_others(path)
        stdin, stdout = subprocess.PIPE, subprocess.PIPE
        self._stdin = self._stdout = None
        theirs = []
        if "stdin" in nonblocking:
            stdin, w = os.pipe()
            os.set_blocking(stdin, False)
            self._stdin = os.fdopen(w, "wb", buffering=0)
            theirs.append(stdin)
        if "stdout" in nonblocking:
            r, stdout = os.pipe()
            os.set_blocking(stdout, False)
            self._stdout = os.fdopen(r, "rb", buffering=0)
            theirs.append(stdout)
        argv = [path]
        if closed:
            # The shell closes them, then becomes the daemon.
            argv = ["sh", "-c", 'exec "$0" ' + " ".join("%d>&-" % fd for fd in closed), path]
        self.proc = subprocess.Popen(
            argv, stdin=stdin, stdout=stdout, stderr=self._stderr, env=full_env, bufsize=0,
            **as_user)
        for fd in theirs:
            os.close(fd)
        self._stdin = self._stdin or self.proc.stdin
        self._stdout = self._stdout or self.proc.stdout
        self._lines = queue.Queue()
        self._buf = b""
        self._output_held = threading.Event()
        if not hold_output:
            self._output_held.set()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._feed_q = queue.Queue()
        self._feeder = None
        if with_sensor:
            self._feeder = threading.Thread(target=self._feed, daemon=True)
            self._feeder.start()

    def read_output(self):
        """Starts reading the daemon's output after `hold_output`."""
        self._output_held.set()

    def _read(self):
        self._output_held.wait()
        while True:
            chunk = self._stdout.read(65536)
            if not chunk:
                if self._buf:
                    self._lines.put(("partial", self._buf, time.monotonic()))
                self._lines.put(None)
                return
            self._buf += chunk
            while b"\n" in self._buf:
                line, self._buf = self._buf.split(b"\n", 1)
                self._lines.put(("line", line, time.monotonic()))

    def _feed(self):
        # A daemon that died (or was killed) closes the FIFO's far end; the
        # feeder then just stops, the final flush on close included.
        try:
            while True:
                with open(self.fifo, "w") as f:
                    while True:
                        text = self._feed_q.get()
                        if text is None:
                            return
                        if text is _REOPEN:
                            break
                        f.write(text)
                        f.flush()
        except BrokenPipeError:
            return

    def reopen_reports(self):
        """Closes the report stream after what is queued, and opens it
        again; needs QUIMBLE_SPU_REOPEN_REPORTS=1 in the daemon's env."""
        self._feed_q.put(_REOPEN)

    def reports(self, text):
        """Queues report lines for the stand-in; their delays pace them."""
        self._feed_q.put(text)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        self._stdin.write(data)

    def close_stdin(self):
        self._stdin.close()

    def next_line(self, timeout=10.0):
        """(kind, bytes, monotonic time) of the next output line, or None at
        end of output; raises queue.Empty on timeout."""
        return self._lines.get(timeout=timeout)

    def lines_for(self, seconds):
        """Every line that arrives within `seconds`."""
        out = []
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return out
            try:
                item = self._lines.get(timeout=left)
            except queue.Empty:
                return out
            if item is None:
                self._lines.put(None)
                return out
            out.append(item[1])

    def wait(self, timeout=15.0):
        return self.proc.wait(timeout=timeout)

    def stderr_text(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def close(self):
        self._output_held.set()
        if self.proc.poll() is None:
            try:
                self._stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self._stdin, self._stdout):
            try:
                f.close()
            except OSError:
                pass
        self._feed_q.put(None)
        # Unblock a feeder still waiting for the stand-in to open the FIFO.
        if self.fifo and self._feeder.is_alive():
            try:
                fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
                time.sleep(0.05)
                os.close(fd)
            except OSError:
                pass
        self._stderr.close()
        self.tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_for(predicate, timeout=10.0, step=0.01):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def remove_stale_ring(grace=0.0):
    """Removes the ring's shared-memory object that an earlier daemon left
    behind: one killed without its clean exit, or one that ran as another user
    and whose object would stop the next daemon's ring. A daemon that is just
    ending gets `grace` seconds to remove it itself first. Returns whether
    there was one to remove."""
    if wait_for(lambda: not os.path.exists(SHM_PATH), timeout=grace):
        return False
    try:
        os.unlink(SHM_PATH)
    except FileNotFoundError:
        return False
    sys.stderr.write("removed stale %s\n" % SHM_PATH)
    return True
