"""What the microphone's end-to-end test and measurement need: the corpus,
a daemon with no motion sensor, a "microphone" that is an ordinary source
(a remap of the null sink's monitor, since the daemon never records from a
monitor itself), clips played into that null sink (so the daemon's own
sounds, played to the same sink, reach its microphone too), and the capture
streams the server lists for a process.
"""

import csv
import os
import subprocess
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "impacts")
SINK = "quimble_null"
MIC = "quimble_mic"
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


def add_microphone():
    """Adds the microphone, an ordinary source over the null sink's monitor,
    and makes it the default input; returns its module for remove_microphone."""
    module = subprocess.run(["pactl", "load-module", "module-remap-source",
                             "master=%s.monitor" % SINK, "source_name=" + MIC],
                            check=True, capture_output=True, text=True).stdout.strip()
    subprocess.run(["pactl", "set-default-source", MIC], check=True)
    return module


def remove_microphone(module):
    """Takes the microphone away, as when a headset is unplugged: the null
    sink's monitor is then the only source left."""
    subprocess.run(["pactl", "unload-module", module], check=True)


def play(path):
    """Plays a clip into the null sink and returns once it has been played."""
    subprocess.run(["paplay", "--device=" + SINK, path], check=True)


def capture_streams(pid):
    """The server's source outputs (capture streams) that belong to `pid`."""
    out = subprocess.run(["pactl", "list", "source-outputs"], check=True, capture_output=True,
                         text=True).stdout
    return out.count('application.process.id = "%d"' % pid)
