"""What the microphone's end-to-end test and measurement need: the corpus,
a daemon with no motion sensor, a "microphone" that is an ordinary source
(a remap of the null sink's monitor, since the daemon never records from a
monitor itself), clips played into that null sink (so the daemon's own
sounds, played to the same sink, reach its microphone too), a room with an
echo, and the capture streams the server lists for a process.
"""

import contextlib
import csv
import json
import os
import subprocess
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "impacts")
SINK = "quimble_null"
MIC = "quimble_mic"
ROOM = "quimble_room"
MIC_UNAVAILABLE = b'{"type":"error","action":"microphone_unavailable"}'
MIC_AVAILABLE = b'{"type":"event","action":"microphone_available"}'
SENSOR_NOT_FOUND = b'{"type":"error","action":"sensor_not_found"}'


def config(microphone, paused=False, sensitivity=0.5, sound="fart"):
    return ('{"cmd":"config","sensitivity":%s,"paused":%s,"sound":"%s","microphone":%s}\n' %
            (sensitivity, "true" if paused else "false", sound,
             "true" if microphone else "false")).encode()


def manifest(corpus=CORPUS):
    """(row, path) of every clip, rows as dicts of the manifest's columns."""
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        return [(row, os.path.join(corpus, row["file"])) for row in csv.DictReader(f, delimiter="\t")]


def no_sensor_env():
    """An environment whose kernel trees hold no accelerometer: the daemon
    says sensor_not_found and the microphone is its only source."""
    root = tempfile.mkdtemp(prefix="quimble-nosensor-")
    for d in ("sys/bus/iio/devices", "sys/class/input", "dev/input"):
        os.makedirs(os.path.join(root, d))
    return {"QUIMBLE_SYSFS_ROOT": os.path.join(root, "sys"),
            "QUIMBLE_DEV_ROOT": os.path.join(root, "dev")}


def _pactl(*args):
    return subprocess.run(["pactl"] + list(args), check=True, capture_output=True,
                          text=True).stdout.strip()


def add_microphone():
    """Adds the microphone, an ordinary source over the null sink's monitor,
    and makes it the default input; returns its module for remove_microphone."""
    module = _pactl("load-module", "module-remap-source", "master=%s.monitor" % SINK,
                    "source_name=" + MIC)
    _pactl("set-default-source", MIC)
    return module


def remove_microphone(module):
    """Takes the microphone away, as when a headset is unplugged: the null
    sink's monitor is then the only source left."""
    _pactl("unload-module", module)


def play(path, sink=SINK):
    """Plays a clip into `sink` and returns once it has been played."""
    subprocess.run(["paplay", "--device=" + sink, path], check=True)


@contextlib.contextmanager
def room(echo_ms):
    """A room whose microphone is an ordinary source, not a monitor: the
    null sink ROOM is what it hears, and a source remapped from ROOM's
    monitor is the server's default source while the block runs. Clips
    played into ROOM are sounds made in the room. The speakers (SINK, where
    the daemon plays) reach the microphone at once and again `echo_ms`
    later, 6 dB quieter, as from a hard wall."""
    old_source = _pactl("get-default-source")
    modules = []
    try:
        modules.append(_pactl("load-module", "module-null-sink", "sink_name=" + ROOM,
                              "rate=44100", "channels=2"))
        modules.append(_pactl("load-module", "module-remap-source", "source_name=%s_mic" % ROOM,
                              "master=%s.monitor" % ROOM))
        _pactl("set-default-source", ROOM + "_mic")
        for latency in (1, echo_ms):
            modules.append(_pactl("load-module", "module-loopback", "source=%s.monitor" % SINK,
                                  "sink=" + ROOM, "latency_msec=%d" % latency,
                                  "source_dont_move=true", "sink_dont_move=true"))
        echo = [i["index"] for i in json.loads(_pactl("-f", "json", "list", "sink-inputs"))
                if str(i["owner_module"]) == modules[-1]]
        _pactl("set-sink-input-volume", str(echo[0]), "-6dB")
        yield
    finally:
        _pactl("set-default-source", old_source)
        for module in reversed(modules):
            _pactl("unload-module", module)


def capture_streams(pid):
    """The server's source outputs (capture streams) that belong to `pid`."""
    out = subprocess.run(["pactl", "list", "source-outputs"], check=True, capture_output=True,
                         text=True).stdout
    return out.count('application.process.id = "%d"' % pid)
