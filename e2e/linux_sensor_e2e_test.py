"""End-to-end tests of vorple-core-daemon reading a Linux accelerometer from
fake kernel trees (QUIMBLE_SYSFS_ROOT, QUIMBLE_DEV_ROOT), with no stand-in.

    python3 -m e2e.linux_sensor_e2e_test <path to vorple-core-daemon>
"""

import grp
import os
import pwd
import sys
import time
import unittest

from testing.daemon_harness import (AUDIO_FAILED, HIT, PONG, SENSOR_FAILED, SENSOR_NOT_FOUND,
                                Daemon, remove_stale_ring, wait_for)
from testing.kernel_tree import COUNTS_PER_G, KernelTree, abs_report, cros_ec_base, lis3lv02d

DAEMON = None
NO_AUDIO = {"PULSE_SERVER": "unix:/nonexistent/quimble-no-pulse"}
RULE = "packaging/linux/70-quimble-accelerometer.rules"
# What a sanitizer build of the daemon writes when it finds a fault.
SANITIZER_MARKS = ("AddressSanitizer", "ThreadSanitizer", "runtime error:", "LeakSanitizer")


def events(lines):
    return [l for l in lines if l != AUDIO_FAILED]


def lines_until(d, wanted, timeout=3.0):
    """Lines up to and including the first `wanted` one, or all that came
    within `timeout`; a loaded machine may take a while."""
    out = []
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = d.lines_for(0.05)
        out.extend(got)
        if wanted in got:
            return out
    return out


class LinuxSensorTest(unittest.TestCase):
    def tree(self):
        t = KernelTree()
        self.addCleanup(t.close)
        return t

    def start(self, tree, user=None):
        env = dict(NO_AUDIO)
        env.update(tree.env())
        env.pop("QUIMBLE_SPU_REPORTS", None)
        os.environ.pop("QUIMBLE_SPU_REPORTS", None)
        d = Daemon(DAEMON, env=env, with_sensor=False, user=user)
        self.addCleanup(d.close)
        self.addCleanup(self.assert_no_sanitizer_report, d)
        return d

    def assert_no_sanitizer_report(self, d):
        d.close_stdin()
        d.wait()
        log = d.stderr_text()
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, log)

    def wait_log(self, d, text, count=1, timeout=5.0):
        ok = wait_for(lambda: d.stderr_text().count(text) >= count, timeout=timeout)
        self.assertTrue(ok, "no %r in the log:\n%s" % (text, d.stderr_text()))

    def assert_steps(self, d, move):
        """A 0.4 g step and back is no hit at sensitivity 0.5; 0.6 g is."""
        d.send(b'{"cmd":"config","sensitivity":0.5,"paused":false}\n')
        time.sleep(0.3)  # the first batch only primes the detector
        move(0.4)
        time.sleep(0.3)
        move(0.0)
        self.assertEqual(events(d.lines_for(0.5)), [])
        move(0.6)
        self.assertEqual(events(lines_until(d, HIT)), [HIT])

    def test_iio_step_of_0_6_g_is_a_hit_and_0_4_g_is_not(self):
        t = self.tree()
        real = cros_ec_base(t)
        d = self.start(t)
        self.wait_log(d, 'Motion sensor: iio:device0 "cros-ec-accel" (base), 125 samples/s')
        self.assert_steps(
            d, lambda g: t.write(os.path.join(real, "in_accel_x_raw"), round(g * COUNTS_PER_G)))

    def test_rate_is_the_offered_one_closest_to_125_or_the_devices_own(self):
        cases = [
            ("bmc150: asks for 125 from its list", {
                "sampling_frequency": "15.620000",
                "sampling_frequency_available": "15.620000 31.260000 62.500000 125 250 500 1000"},
             "125 samples/s"),
            ("hid-sensor: 100 is the closest it offers", {
                "in_accel_sampling_frequency": "10.000000",
                "in_accel_sampling_frequency_available": "12.5 25 50 100 200 400"},
             "100 samples/s"),
            ("a slow sensor is read at its own rate", {"sampling_frequency": "20.000000"},
             "20 samples/s"),
            ("no rate attribute at all", {}, "125 samples/s"),
        ]
        for name, attrs, logged in cases:
            with self.subTest(name):
                t = self.tree()
                base = {"name": "bmc150_accel", "in_accel_scale": "0.009582",
                        "in_accel_x_raw": 0, "in_accel_y_raw": 0, "in_accel_z_raw": 1024}
                base.update(attrs)
                t.add_iio(0, "platform/INT33F4:00/i2c-1/i2c-BOSC0200:00", base)
                d = self.start(t)
                self.wait_log(d, 'Motion sensor: iio:device0 "bmc150_accel", ' + logged)

    def test_lis3lv02d_step_in_milli_g(self):
        t = self.tree()
        node = lis3lv02d(t)
        d = self.start(t)
        self.wait_log(d, 'Motion sensor: event5 "ST LIS3LV02DL Accelerometer", 1000 units/g')
        fd = os.open(node, os.O_WRONLY)
        self.addCleanup(os.close, fd)
        os.write(fd, abs_report(0, 0, 1000))
        self.assert_steps(d, lambda g: os.write(fd, abs_report(round(g * 1000), 0, 1000)))

    def test_no_sensor_is_reported_once_after_the_start_up_lines(self):
        t = self.tree()
        # A gamepad's motion sensor is no laptop sensor.
        t.add_input(3, "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.3/0003:054C:0CE6.0005", {
            "name": "Sony Interactive Entertainment DualSense Wireless Controller Motion Sensors",
            "properties": "40", "capabilities/abs": "3f", "id/bustype": "0003"})
        d = self.start(t)
        first = lines_until(d, SENSOR_NOT_FOUND)
        self.assertEqual(events(first), [SENSOR_NOT_FOUND])
        self.assertIn(first[0], (AUDIO_FAILED, SENSOR_NOT_FOUND))
        # It looks again once a second but says so only once, and goes on
        # serving commands.
        time.sleep(2.2)
        d.send(b'{"cmd":"ping"}\n')
        self.assertEqual(events(d.lines_for(0.5)), [PONG])
        d.send(b'{"cmd":"quit"}\n')
        self.assertEqual(d.wait(), 0)

    def test_a_sensor_that_vanishes_is_read_again_when_it_returns(self):
        t = self.tree()
        real = cros_ec_base(t)
        d = self.start(t)
        self.wait_log(d, "Motion sensor: iio:device0")
        t.remove_iio(0, real)
        self.wait_log(d, "Motion sensor lost", timeout=3)
        time.sleep(1.5)  # it stays away a while
        real = cros_ec_base(t)
        self.wait_log(d, "Motion sensor: iio:device0", count=2, timeout=3)
        self.assert_steps(
            d, lambda g: t.write(os.path.join(real, "in_accel_x_raw"), round(g * COUNTS_PER_G)))
        self.assertNotIn(SENSOR_NOT_FOUND, d.lines_for(0.1))

    def test_a_sensor_that_fails_each_read_goes_quiet_in_the_log(self):
        t = self.tree()
        real = cros_ec_base(t)
        # A raw attribute that opens but cannot be read.
        os.unlink(os.path.join(real, "in_accel_x_raw"))
        os.mkdir(os.path.join(real, "in_accel_x_raw"))
        d = self.start(t)
        time.sleep(5)
        log = d.stderr_text()
        self.assertEqual(log.count("Motion sensor: iio:device0"), 2, log)
        self.assertEqual(log.count("Motion sensor lost"), 2, log)
        # It opens but gives nothing: for the application there is no sensor.
        self.assertEqual(events(d.lines_for(0.1)).count(SENSOR_NOT_FOUND), 1)

    def test_a_sensor_whose_reads_keep_failing_leaves_the_next_one_to_be_read(self):
        t = self.tree()
        real = cros_ec_base(t)
        # Every read fails as a busy one does, and is skipped as such.
        t.write(os.path.join(real, "in_accel_x_raw"), "busy")
        node = lis3lv02d(t)
        d = self.start(t)
        self.wait_log(d, 'Motion sensor: event5 "ST LIS3LV02DL Accelerometer"', timeout=10)
        fd = os.open(node, os.O_WRONLY)
        self.addCleanup(os.close, fd)
        os.write(fd, abs_report(0, 0, 1000))
        self.assert_steps(d, lambda g: os.write(fd, abs_report(round(g * 1000), 0, 1000)))
        self.assertNotIn(SENSOR_NOT_FOUND, d.lines_for(0.1))

    def test_a_node_the_user_cannot_open_is_named_once_with_the_udev_rule(self):
        t = self.tree()
        node = lis3lv02d(t, mode=0o600)
        user = None
        if os.geteuid() == 0:
            # Permission bits do not stop root: run the daemon as nobody, as
            # an ordinary user runs it, on a tree it may look at.
            t.open_to(0o755)
            user = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
            remove_stale_ring()  # root's object would stop nobody's ring
        else:
            os.chmod(node, 0)
        d = self.start(t, user=user)
        first = events(lines_until(d, SENSOR_NOT_FOUND))
        if first == [SENSOR_FAILED] and user is not None:
            # On a shared machine another user's daemon may hold the ring's
            # name for a moment, and nobody may not remove root's object.
            remove_stale_ring(grace=1)
            d = self.start(t, user=user)
            first = events(lines_until(d, SENSOR_NOT_FOUND))
        self.assertEqual(first, [SENSOR_NOT_FOUND])
        time.sleep(2.2)
        log = d.stderr_text()
        lines = [l for l in log.splitlines() if node in l]
        self.assertEqual(len(lines), 1, log)
        self.assertIn("permission denied", lines[0])
        self.assertIn(RULE, lines[0])
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(__file__), "..", RULE)))


if __name__ == "__main__":
    DAEMON = os.path.abspath(sys.argv.pop(1))
    remove_stale_ring(grace=10)
    unittest.main(verbosity=2)
