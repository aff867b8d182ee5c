"""What the microphone's end-to-end test and measurement need: the corpus,
a daemon with no motion sensor, a room (a null sink the speakers sound
into) whose "microphone" is an ordinary source remapped from the room's
monitor (the daemon never records from a monitor as its microphone), clips
played into the room, an echo of the speakers, and the capture streams the
server lists for a process.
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


def config(microphone, paused=False, sensitivity=0.5, sound="fart", slap_profile=None):
    profile = "" if slap_profile is None else ',"slap_profile":"%s"' % slap_profile
    return ('{"cmd":"config","sensitivity":%s,"paused":%s,"sound":"%s","microphone":%s%s}\n' %
            (sensitivity, "true" if paused else "false", sound,
             "true" if microphone else "false", profile)).encode()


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


def add_room(speakers_db=None):
    """The room the laptop stands in: the null sink ROOM is what its
    microphone hears, and the speakers (SINK, the default output, where the
    daemon plays) sound into it. Clips played with play() are made in the
    room, so only what the daemon plays shows in the speakers' monitor, its
    reference. `speakers_db`: their level in the room, 0 dB unless given.
    Returns the modules for remove_room."""
    modules = [_pactl("load-module", "module-null-sink", "sink_name=" + ROOM, "rate=44100",
                      "channels=2")]
    modules.append(_loop_speakers_into_room(
        1, "%ddB" % speakers_db if speakers_db is not None else None))
    return modules


def _loop_speakers_into_room(latency_ms, volume=None):
    module = _pactl("load-module", "module-loopback", "source=%s.monitor" % SINK, "sink=" + ROOM,
                    "latency_msec=%d" % latency_ms, "source_dont_move=true",
                    "sink_dont_move=true")
    if volume:
        inputs = [i["index"] for i in json.loads(_pactl("-f", "json", "list", "sink-inputs"))
                  if str(i["owner_module"]) == module]
        _pactl("set-sink-input-volume", str(inputs[0]), volume)
    return module


def remove_room(modules):
    for module in reversed(modules):
        _pactl("unload-module", module)


def add_output(name, latency_ms=150):
    """Adds a second output, `name`, that sounds into the room as SINK does
    but `latency_ms` later, as one that buffers more (a wireless speaker,
    say) does: its sound reaches the microphone after the dead time that
    follows a hit. Returns its modules for remove_output."""
    modules = [_pactl("load-module", "module-null-sink", "sink_name=" + name, "rate=44100",
                      "channels=2")]
    modules.append(_pactl("load-module", "module-loopback", "source=%s.monitor" % name,
                          "sink=" + ROOM, "latency_msec=%d" % latency_ms, "source_dont_move=true",
                          "sink_dont_move=true"))
    return modules


def remove_output(modules):
    """Takes an output of add_output away, the default or not, as when a
    headset is unplugged (a second time is harmless); SINK is the default
    output after it."""
    for module in reversed(modules):
        subprocess.run(["pactl", "unload-module", module], capture_output=True)
    del modules[:]
    set_default_output(SINK)


def set_default_output(name):
    _pactl("set-default-sink", name)


def add_microphone():
    """Adds the microphone, an ordinary source over the room's monitor, and
    makes it the default input; returns its module for remove_microphone."""
    module = _pactl("load-module", "module-remap-source", "master=%s.monitor" % ROOM,
                    "source_name=" + MIC)
    _pactl("set-default-source", MIC)
    return module


def remove_microphone(module):
    """Takes the microphone away, as when a headset is unplugged: monitors
    are then the only sources left."""
    _pactl("unload-module", module)


def play(path, sink=ROOM):
    """Plays a clip into `sink` (the room, unless said otherwise) and
    returns once it has been played."""
    subprocess.run(["paplay", "--device=" + sink, path], check=True)


@contextlib.contextmanager
def echo(echo_ms):
    """The room sends the speakers' sound to the microphone again `echo_ms`
    later, 6 dB quieter, as from a hard wall, while the block runs."""
    module = _loop_speakers_into_room(echo_ms, "-6dB")
    try:
        yield
    finally:
        _pactl("unload-module", module)


# While it listens the daemon records two streams: the microphone, and the
# speakers' monitor as the reference of what the machine itself plays.
LISTENING_STREAMS = 2


def recorded_sources(pid):
    """The names of the sources that `pid`'s capture streams record, sorted."""
    names = {str(s["index"]): s["name"] for s in json.loads(_pactl("-f", "json", "list", "sources"))}
    return sorted(names.get(str(o["source"]), "?")
                  for o in json.loads(_pactl("-f", "json", "list", "source-outputs"))
                  if o.get("properties", {}).get("application.process.id") == str(pid))


def capture_streams(pid):
    """The server's source outputs (capture streams) that belong to `pid`."""
    out = subprocess.run(["pactl", "list", "source-outputs"], check=True, capture_output=True,
                         text=True).stdout
    return out.count('application.process.id = "%d"' % pid)
