"""What the end-to-end tests and measurements need of the sound server.

A recorder of the null sink's monitor that keeps each chunk with its arrival
time, the state of a process's sink input as `pactl` reports it, how many
sounding frames each compiled-in sound should make at the output's rate, a
private server that can stop and start, and a socket posing as a server
that hangs or answers late.
"""

import os
import socket
import subprocess
import threading
import time
import wave

RATE = 44100
MONITOR = "quimble_null.monitor"
SOUNDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "daemon", "sounds")
LEVEL = 64  # a frame sounds when a channel's magnitude exceeds this


class Recorder:
    """parec on a monitor through a pipe; each chunk is kept with the
    monotonic time it arrived, so a stretch of recording can be cut by the
    time it was heard rather than by a byte count read at some moment."""

    def __init__(self, monitor=MONITOR, latency_ms=5, env=None):
        self.proc = subprocess.Popen(
            ["parec", "-d", monitor, "--raw", "--format=s16le", "--rate=%d" % RATE,
             "--channels=2", "--latency-msec=%d" % latency_ms],
            stdout=subprocess.PIPE, bufsize=0, env=env)
        self.chunks = []  # (arrival time, bytes)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        offset = 0
        while True:
            c = self.proc.stdout.read(1024)
            if not c:
                return
            t = time.monotonic()
            with self.lock:
                self.chunks.append((t, offset, c))
            offset += len(c)

    def bytes_received(self):
        with self.lock:
            if not self.chunks:
                return 0
            t, offset, c = self.chunks[-1]
            return offset + len(c)

    def wait_running(self, timeout=30.0):
        """Until the monitor delivers steadily (a second of frames)."""
        end = time.monotonic() + timeout
        while self.bytes_received() < 4 * RATE:
            if time.monotonic() > end:
                raise AssertionError("parec recorded nothing")
            time.sleep(0.02)

    def timed_since(self, t0):
        """(samples, ends) for the chunks that arrived at or after t0: the
        interleaved samples from the first whole frame on, and for each chunk
        the number of frames up to its end with its arrival time, by which
        any frame can be dated. A pipe read may end inside a frame, so frames
        are counted from the start of the recording, not of a chunk."""
        with self.lock:
            chunks = [(t, o, c) for t, o, c in self.chunks if t >= t0]
        if not chunks:
            return memoryview(b"").cast("h"), []
        first = chunks[0][1]
        skip = -first % 4
        raw = b"".join(c for _, _, c in chunks)[skip:]
        base = first + skip
        ends = [((o + len(c) - base) // 4, t) for t, o, c in chunks]
        return memoryview(raw[:len(raw) // 4 * 4]).cast("h"), ends

    def samples_since(self, t0):
        """Interleaved samples of every chunk that arrived at or after t0."""
        return self.timed_since(t0)[0]

    @staticmethod
    def date(frame, ends):
        """When `frame` was at the monitor: its chunk's arrival time minus the
        frames that follow it in the chunk."""
        for end, t in ends:
            if frame < end:
                return t - (end - frame) / RATE
        return None

    def onset_after(self, t0, level=2000):
        """Time the first frame louder than `level` was at the monitor, from
        chunks that arrived after t0. None when nothing that loud came."""
        samples, ends = self.timed_since(t0)
        for i, v in enumerate(samples):
            if abs(v) > level:
                return self.date(i // 2, ends)
        return None

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


def sounding_frames(samples, level=LEVEL):
    """Frames in which either channel is louder than `level`. Unlike the span
    from first to last loud frame, this does not grow when a loaded machine
    makes the stream underrun and the server fills a gap with silence."""
    n = 0
    for i in range(0, len(samples) - 1, 2):
        if abs(samples[i]) > level or abs(samples[i + 1]) > level:
            n += 1
    return n


def expected_sounding_frames(name, level=LEVEL):
    """The sounding frames of sounds/<name>.wav once converted to RATE: a
    sound played at its recorded speed makes about this many; at twice the
    speed half as many, and a cut sound fewer."""
    with wave.open(os.path.join(SOUNDS, name + ".wav"), "rb") as w:
        channels, rate = w.getnchannels(), w.getframerate()
        data = memoryview(w.readframes(w.getnframes())).cast("h")
    n = 0
    for f in range(len(data) // channels):
        if any(abs(data[f * channels + c]) > level for c in range(min(channels, 2))):
            n += 1
    return n * RATE / rate


def sink_inputs(env=None):
    """The blocks of `pactl list sink-inputs`, one per sink input."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True,
                         env=env).stdout
    return out.split("Sink Input #")[1:]


def sink_input_state(pid, env=None):
    """"corked", "running" or None (no sink input) for the process `pid`."""
    for block in sink_inputs(env):
        if 'application.process.id = "%d"' % pid in block:
            for line in block.splitlines():
                if line.strip().startswith("Corked:"):
                    return "corked" if "yes" in line else "running"
    return None


NULL_SINK = "module-null-sink sink_name=quimble_null rate=44100 channels=2"


class PulseServer:
    """A PulseAudio server of its own at a fixed socket, with a null sink
    "quimble_null" as default, which can be stopped and started again (or
    made with `start=False`, to start later). With `sink=False` it starts
    with no sink at all, as a server does whose devices are not there yet;
    `load_sink()` adds the null sink later."""

    def __init__(self, folder, start=True, sink=True):
        self.folder = folder
        self.sink = sink
        self.socket = os.path.join(folder, "native")
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.socket,
                        PULSE_RUNTIME_PATH=os.path.join(folder, "pulse"),
                        PULSE_STATE_PATH=os.path.join(folder, "state"))
        self.env.pop("PULSE_SINK", None)
        self.proc = None
        if start:
            self.start()

    def start(self, sink=None):
        """Starts the server, with the null sink unless `sink` (or, when it
        is None, the constructor's `sink`) is false."""
        modules = ["-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.socket]
        if self.sink if sink is None else sink:
            modules = ["-L", NULL_SINK] + modules
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--no-cpu-limit",
             "--enable-memfd=no",
             "--log-target=file:" + os.path.join(self.folder, "pulse.log")] + modules,
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while subprocess.run(["pactl", "info"], env=self.env,
                             capture_output=True).returncode != 0:
            if time.monotonic() > end:
                raise AssertionError("private PulseAudio server did not start")
            time.sleep(0.05)

    def load_sink(self):
        """Loads the null sink and makes it the default; returns its module
        index."""
        index = subprocess.run(["pactl", "load-module"] + NULL_SINK.split(), env=self.env,
                               check=True, capture_output=True, text=True).stdout.strip()
        subprocess.run(["pactl", "set-default-sink", "quimble_null"], env=self.env, check=True)
        return index

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def sink_input_properties(pid, env=None):
    """The properties of the sink input of the process `pid`, as a dict."""
    for block in sink_inputs(env):
        if 'application.process.id = "%d"' % pid in block:
            props = {}
            for line in block.splitlines():
                key, eq, value = line.strip().partition(" = ")
                if eq:
                    props[key] = value.strip('"')
            return props
    return {}


def server_is_pipewire(env=None):
    """Whether the PulseAudio server that answers is PipeWire's."""
    out = subprocess.run(["pactl", "info"], capture_output=True, text=True, env=env).stdout
    return "PipeWire" in out


class PipeWireServer:
    """A PipeWire server of its own (pipewire, wireplumber and pipewire-pulse
    in a runtime folder of their own), with a null sink "quimble_null" as
    default, which can be stopped and started again. `env` points PipeWire
    and PulseAudio clients at it."""

    def __init__(self, folder):
        self.folder = folder
        self.env = dict(os.environ, XDG_RUNTIME_DIR=folder,
                        PULSE_SERVER="unix:" + os.path.join(folder, "pulse", "native"))
        for key in ("PULSE_SINK", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PIPEWIRE_REMOTE"):
            self.env.pop(key, None)
        self.procs = []
        self.start()

    def _until(self, what, done):
        end = time.monotonic() + 10
        while not done():
            if time.monotonic() > end:
                raise AssertionError("private PipeWire server: " + what)
            time.sleep(0.05)

    def start(self):
        log = open(os.path.join(self.folder, "server.log"), "ab")
        def run(name):
            self.procs.append(subprocess.Popen([name], env=self.env, stdout=log, stderr=log))
        run("pipewire")
        self._until("no socket", lambda: os.path.exists(os.path.join(self.folder, "pipewire-0")))
        run("wireplumber")
        run("pipewire-pulse")
        log.close()
        self._until("no PulseAudio server", lambda: subprocess.run(
            ["pactl", "info"], env=self.env, capture_output=True).returncode == 0)
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=quimble_null",
                        "rate=44100", "channels=2"], env=self.env, check=True,
                       capture_output=True)
        self._until("no null sink", lambda: b"quimble_null" in subprocess.run(
            ["pactl", "list", "short", "sinks"], env=self.env, capture_output=True).stdout)
        # The session manager keeps the default; it may still be starting.
        self._until("no default sink", lambda: subprocess.run(
            ["pactl", "set-default-sink", "quimble_null"], env=self.env,
            capture_output=True).returncode == 0)

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            p.wait()
        self.procs = []


def wait_state(pid, want, timeout):
    """Polls until the sink input of `pid` is `want`; returns the last state."""
    end = time.monotonic() + timeout
    state = sink_input_state(pid)
    while state != want and time.monotonic() < end:
        time.sleep(0.05)
        state = sink_input_state(pid)
    return state


def sink_input_count(pid, env=None):
    """How many sink inputs the process `pid` has on the server."""
    return sum('application.process.id = "%d"' % pid in block for block in sink_inputs(env))


class FaultyServer:
    """A socket that stands where a sound server should be and misbehaves on
    demand: "relay" passes each connection through to `upstream` (a path),
    "hang" accepts and never answers, "slow" answers only after `delay`
    seconds and then relays. `drop()` cuts every open connection, as a server
    that died would; `env` points libpulse at the socket."""

    def __init__(self, folder, upstream, mode="relay", delay=2.5):
        self.path = os.path.join(folder, "faulty")
        # A byte relay cannot pass descriptors, so the client must not offer
        # the server shared memory.
        conf = os.path.join(folder, "client.conf")
        with open(conf, "w") as f:
            f.write("enable-shm = no\nenable-memfd = no\n")
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.path, PULSE_CLIENTCONFIG=conf)
        self.upstream = upstream
        self.mode = mode
        self.delay = delay
        self.accepted = 0
        self._conns = []
        self._lock = threading.Lock()
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.bind(self.path)
        self._sock.listen(64)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                c, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                self.accepted += 1
                self._conns.append(c)
                mode = self.mode
            if mode != "hang":
                threading.Thread(target=self._relay, args=(c, mode), daemon=True).start()

    def _relay(self, c, mode):
        if mode == "slow":
            time.sleep(self.delay)
        up = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            up.connect(self.upstream)
        except OSError:
            c.close()
            return
        with self._lock:
            self._conns.append(up)

        def pump(src, dst):
            try:
                while True:
                    b = src.recv(65536)
                    if not b:
                        break
                    dst.sendall(b)
            except OSError:
                pass
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        threading.Thread(target=pump, args=(up, c), daemon=True).start()
        pump(c, up)

    def set_mode(self, mode):
        with self._lock:
            self.mode = mode

    def drop(self):
        with self._lock:
            conns, self._conns = self._conns, []
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.close()

    def close(self):
        self._sock.close()
        self.drop()
