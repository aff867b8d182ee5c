"""End-to-end tests of a vorple-core-daemon that lives outside the build
tree, as an installed one does: it starts and serves commands without the
sensor stand-in, loads the build tree's stand-in only when QUIMBLE_SPU_STANDIN
names it, and refuses one that other users could replace.

    python3 -m e2e.daemon_standin_e2e_test <build>/Quimble.app/Contents/Resources/vorple-core-daemon
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

from testing.daemon_harness import AUDIO_FAILED, HIT, PONG, SHM_PATH, Daemon, jolt, rest, wait_for

DAEMON = None
STANDIN = None
NO_AUDIO = {"PULSE_SERVER": "unix:/nonexistent/quimble-no-pulse"}
REFUSED = "QUIMBLE_SPU_STANDIN: not loading"
DATED = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


def events(lines):
    return [l for l in lines if l != AUDIO_FAILED]


def mapped_standin(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "libquimble-spu-standin" in f.read()


class OutsideTheBuildTreeTest(unittest.TestCase):
    def setUp(self):
        # An installed layout: <prefix>/libexec/quimble/vorple-core-daemon,
        # with no Frameworks folder anywhere near it.
        self.prefix = tempfile.mkdtemp(prefix="quimble-installed-")
        self.addCleanup(shutil.rmtree, self.prefix)
        os.chmod(self.prefix, 0o755)
        libexec = os.path.join(self.prefix, "libexec", "quimble")
        os.makedirs(libexec)
        self.daemon = os.path.join(libexec, "vorple-core-daemon")
        shutil.copy2(DAEMON, self.daemon)

    def start(self, env, with_sensor):
        full = dict(NO_AUDIO)
        full.update(env)
        d = Daemon(self.daemon, env=full, with_sensor=with_sensor)
        self.addCleanup(d.close)
        return d

    def copy_standin(self, outer_mode, dir_mode, file_mode):
        """<prefix>/standin (outer_mode)/lib (dir_mode)/the stand-in (file_mode)."""
        outer = os.path.join(self.prefix, "standin")
        folder = os.path.join(outer, "lib")
        shutil.rmtree(outer, ignore_errors=True)  # a failed case's
        os.makedirs(folder)
        path = os.path.join(folder, "libquimble-spu-standin.so")
        shutil.copy2(STANDIN, path)
        os.chmod(path, file_mode)
        os.chmod(folder, dir_mode)
        os.chmod(outer, outer_mode)
        return path

    def test_without_a_standin_it_serves_commands_and_ends_cleanly(self):
        # The build tree's stand-in exists, but a daemon outside the tree
        # must not reach for it, even when reports ask for the stand-in
        # (without them the daemon reads the machine's own sensor instead).
        env = {"QUIMBLE_SPU_STANDIN": "", "QUIMBLE_SPU_REPORTS": "/dev/null"}
        d = self.start(env, with_sensor=False)
        d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false}\n{"cmd":"ping"}\n')
        self.assertEqual(events(d.lines_for(1.0)), [PONG])
        self.assertFalse(mapped_standin(d.proc.pid))
        self.assertTrue(wait_for(lambda: "no sensor frameworks" in d.stderr_text()))
        d.close_stdin()
        self.assertEqual(d.wait(), 0)
        self.assertFalse(os.path.exists(SHM_PATH))

    def test_a_named_standin_is_loaded_and_gives_hits(self):
        d = self.start({"QUIMBLE_SPU_STANDIN": STANDIN}, with_sensor=True)
        d.reports(rest(400) + jolt() + rest(600))
        self.assertEqual(events(d.lines_for(3.0)), [HIT])
        self.assertTrue(mapped_standin(d.proc.pid))

    def test_a_standin_others_could_replace_is_refused(self):
        # A user's file in a group shared with another user is that user's
        # to change too; so is anything in a folder further up that others
        # may write.
        cases = [
            ("world-writable file", 0o755, 0o755, 0o666),
            ("group-writable file", 0o755, 0o755, 0o664),
            ("world-writable folder", 0o755, 0o777, 0o755),
            ("group-writable folder", 0o755, 0o775, 0o755),
            ("group-writable folder further up", 0o775, 0o755, 0o755),
            ("missing file", None, None, None),
        ]
        for name, outer_mode, dir_mode, file_mode in cases:
            with self.subTest(name):
                if dir_mode is None:
                    path = os.path.join(self.prefix, "nowhere", "libquimble-spu-standin.so")
                else:
                    path = self.copy_standin(outer_mode, dir_mode, file_mode)
                d = self.start({"QUIMBLE_SPU_STANDIN": path, "QUIMBLE_SPU_REPORTS": "/dev/null"},
                               with_sensor=False)
                d.send(b'{"cmd":"ping"}\n')
                self.assertEqual(events(d.lines_for(1.0)), [PONG])
                self.assertFalse(mapped_standin(d.proc.pid))
                self.assertEqual(d.stderr_text().count(REFUSED), 1)
                for line in d.stderr_text().splitlines():
                    self.assertRegex(line, DATED)
                d.close_stdin()
                self.assertEqual(d.wait(), 0)


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    STANDIN = os.path.normpath(os.path.join(os.path.dirname(DAEMON), "..", "Frameworks",
                                            "libquimble-spu-standin.so"))
    if not wait_for(lambda: not os.path.exists(SHM_PATH), timeout=10):
        sys.stderr.write("removing stale %s\n" % SHM_PATH)
        os.unlink(SHM_PATH)
    unittest.main(verbosity=2)
