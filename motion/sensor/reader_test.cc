#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "motion/sensor/testing/scenario.h"

namespace motion::sensor {
namespace {

using scenario::imuBytes;
using scenario::Standin;
using scenario::standin;
using scenario::startRun;
using scenario::uniqueName;
using scenario::waitFor;
using scenario::waitUntilRunning;

std::string writeReportFile(const std::vector<std::string>& lines) {
  std::string path = "/tmp/" + uniqueName("reports") + ".txt";
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << "\n";
  return path;
}

// Owns the memory the handlers write into. Members are initialised in declaration order, so the
// two blocks are zeroed before the snapshots are built over them.
struct Sinks {
  std::unique_ptr<shm::RingBuffer> accel, gyro;
  alignas(4) uint8_t alsBlock[ALSSize] = {};
  alignas(4) uint8_t lidBlock[LidSize] = {};
  Snapshot als{alsBlock, ALSSize};
  Snapshot lid{lidBlock, LidSize};

  // The returned Config points into this object, which therefore has to outlive the reader's use
  // of it. A ring that cannot be created leaves its sink null, which Run treats as a sink nobody
  // asked for.
  Config config(bool withAccel, bool withGyro, bool withALS, bool withLid) {
    Config cfg;
    // CreateRing needs no shm:: here: argument-dependent lookup finds it through the RingBuffer
    // inside the unique_ptr.
    if (withAccel && CreateRing(uniqueName("accel"), &accel).ok()) cfg.AccelRing = accel.get();
    if (withGyro && CreateRing(uniqueName("gyro"), &gyro).ok()) cfg.GyroRing = gyro.get();
    if (withALS) cfg.ALSSnap = &als;
    if (withLid) cfg.LidSnap = &lid;
    return cfg;
  }
  // Run's thread is still going at this point. Detaching in the body, before the members are
  // destroyed, ensures that no handler is writing to the rings or blocks when they go.
  ~Sinks() {
    DetachSinks();
    // A ring that was not requested is still null here.
    for (auto* r : {accel.get(), gyro.get()}) {
      // Ignored: the names are unique to this test, so a leftover object
      // disturbs no other run.
      if (r != nullptr) (void)r->Unlink();
    }
  }
};

// The accelerometer column is 1 in each row, even without a ring, because selectHandler returns
// accelCallback without looking at the sink. The other handlers need theirs to be non-null.
TEST(ReaderTest, OpensOnlyDevicesWithASink) {
  struct Case {
    const char* name;
    bool accel, gyro, als, lid;
    // Same order as devices below; 1 means the device must end up opened and scheduled.
    int opened[5];  // accel gyro als lid none
  } cases[] = {
      {"accel ring only", true, false, false, false, {1, 0, 0, 0, 0}},
      {"no sinks", false, false, false, false, {1, 0, 0, 0, 0}},
      {"gyro too", true, true, false, false, {1, 1, 0, 0, 0}},
      {"every sink", true, true, true, true, {1, 1, 1, 1, 0}},
      {"snapshots only", false, false, true, true, {1, 0, 1, 1, 0}},
  };
  const char* devices[] = {"accel", "gyro", "als", "lid", "none"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SCENARIO([&]() -> std::string {
      // An empty stream: the sensor services exist, but no report ever arrives.
      setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
      Sinks sinks;
      auto outcome = startRun(sinks.config(c.accel, c.gyro, c.als, c.lid));
      Standin s = standin();
      // Run registers devices before it enters the loop, so from here on a device that is not open
      // was passed over and is not merely late.
      if (!waitUntilRunning(s)) return "run loop never started";
      std::string failures;
      for (int d = 0; d < 5; ++d) {
        int state = s.deviceState(devices[d]);
        // Both bits are needed: a device that is open but not on the run loop would never deliver
        // a report.
        bool opened = (state & QUIMBLE_STANDIN_OPENED) && (state & QUIMBLE_STANDIN_SCHEDULED);
        if (opened != (c.opened[d] == 1))
          failures += std::string(devices[d]) + " opened=" + std::to_string(opened) + " ";
      }
      // With no handler selected, registerHIDDevices skips even IOHIDDeviceCreate, so a weaker
      // check for "not opened" would miss a needless create.
      if (s.deviceState("none") & QUIMBLE_STANDIN_CREATED)
        failures += "usage-less service was created ";
      if (outcome->returned.load()) failures += "Run returned: " + outcome->status.ToString();
      return failures;
    });
  }
}

TEST(ReaderTest, WakesEveryDriverAndDoesNotSpinWithoutSensors) {
  EXPECT_SCENARIO([]() -> std::string {
    setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
    Sinks sinks;
    // One sink is enough for this test, since wakeSPUDrivers never looks at the Config and must
    // reach all four drivers regardless.
    startRun(sinks.config(true, false, false, false));
    Standin s = standin();
    if (!waitUntilRunning(s)) return "run loop never started";
    const std::pair<const char*, int64_t> want[] = {{"SensorPropertyReportingState", 1},
                                                    {"SensorPropertyPowerState", 1},
                                                    {"ReportInterval", 1000}};
    for (const char* driver : {"accel", "gyro", "als", "lid"}) {
      for (const auto& [key, value] : want) {
        int64_t got = -1;
        if (!s.driverProperty(driver, key, &got) || got != value) {
          return std::string(driver) + " " + key + " = " + std::to_string(got);
        }
      }
    }
    return "";
  });

  // Without a report stream there are no sensor services at all: Run still
  // settles into its loop, and sleeps there instead of spinning.
  EXPECT_SCENARIO([]() -> std::string {
    // Clears a value that may have been inherited from the environment.
    unsetenv("QUIMBLE_SPU_REPORTS");
    Sinks sinks;
    auto outcome = startRun(sinks.config(true, false, false, false));
    Standin s = standin();
    if (!waitUntilRunning(s)) return "run loop never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (outcome->returned.load()) return "Run returned: " + outcome->status.ToString();
    if (s.deviceState("accel") != 0) return "a device appeared";
    uint64_t passes = s.passes();
    // At one pass a second, 1.5 s sees about two passes. The limit of 4 leaves room for a slow
    // machine, while a spinning loop would go far beyond it.
    if (passes > 4) return "run loop spun " + std::to_string(passes) + " times in 1.5 s";
    return "";
  });
}

// Devices that go away leave the run loop with nothing attached, so each of
// its passes returns at once; the reader must still take a second a pass.
TEST(ReaderTest, DoesNotSpinOnceItsDevicesAreGone) {
  EXPECT_SCENARIO([]() -> std::string {
    std::string path = writeReportFile({"0 accel " + imuBytes(1, 2, 3)});
    setenv("QUIMBLE_SPU_REPORTS", path.c_str(), 1);
    setenv("QUIMBLE_SPU_UNPLUG_AT_END", "1", 1);
    Sinks sinks;
    auto outcome = startRun(sinks.config(true, false, false, false));
    Standin s = standin();
    // The scheduled bit is also clear before Run has registered the device. Requiring the one
    // report to be delivered first proves that the device was attached and then left.
    bool gone = waitFor([&] {
      return s.delivered() == 1 && (s.deviceState("accel") & QUIMBLE_STANDIN_SCHEDULED) == 0;
    });
    // Done before the result is checked, so a failing run leaves no file behind either.
    unlink(path.c_str());
    if (!gone) return "the device never went away";
    // Counting starts once the device is gone, so earlier passes do not matter. A 1.5 s window
    // then holds one or two new passes.
    uint64_t before = s.passes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (outcome->returned.load()) return "Run returned: " + outcome->status.ToString();
    uint64_t passes = s.passes() - before;
    if (passes > 3) return "run loop spun " + std::to_string(passes) + " times in 1.5 s";
    return "";
  });
}

// Set-up hands back every string, number, property value and iterator it
// made, and releases nothing it merely borrowed; with every sink, so every
// device's properties are read.
TEST(ReaderTest, SetUpReleasesWhatItCreates) {
  EXPECT_SCENARIO([]() -> std::string {
    setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
    Sinks sinks;
    auto outcome = startRun(sinks.config(true, true, true, true));
    Standin s = standin();
    // The owning wrappers in the set-up code release at scope exit, so the counts below are
    // settled only once Run has moved on to its loop.
    if (!waitUntilRunning(s)) return "run loop never started";
    if (outcome->returned.load()) return "Run returned: " + outcome->status.ToString();
    std::string failures;
    if (s.unreleased() != 0) failures += "unreleased objects " + std::to_string(s.unreleased());
    if (s.openIterators() != 0) failures += " open iterators " + std::to_string(s.openIterators());
    // The opposite mistake to a leak: releasing something twice, or something that was only
    // borrowed.
    if (s.badReleases() != 0) failures += " bad releases " + std::to_string(s.badReleases());
    return failures;
  });
}

// A driver that refuses a property is named in the log with the status it
// gave, and the other properties and drivers are still set.
TEST(ReaderTest, RefusedDriverPropertiesAreLogged) {
  EXPECT_SCENARIO([]() -> std::string {
    setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
    // Property name and the status to refuse it with; the same number must turn up in the log.
    setenv("QUIMBLE_SPU_FAIL_SET", "SensorPropertyPowerState:-536870201", 1);
    char path[] = "/tmp/quimble_reader_log_XXXXXX";
    int file = mkstemp(path);
    if (file < 0) return "no log file";
    // The open descriptor keeps the file alive without its name.
    unlink(path);
    // Log lines go to descriptor 2, so it is pointed at the file while Run sets up and restored
    // before any later return, keeping failure messages visible.
    int savedErr = dup(2);
    dup2(file, 2);
    Sinks sinks;
    startRun(sinks.config(true, false, false, false));
    Standin s = standin();
    bool running = waitUntilRunning(s);
    dup2(savedErr, 2);
    if (!running) return "run loop never started";
    std::string log(8192, '\0');
    // Reads from offset 0 explicitly: descriptor 2 was a duplicate sharing this file's offset, so
    // the log writes have moved it to the end.
    ssize_t n = pread(file, log.data(), log.size(), 0);
    log.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const std::string want = "SensorPropertyPowerState returned -536870201";
    size_t lines = 0;
    for (size_t at = log.find(want); at != std::string::npos; at = log.find(want, at + 1)) ++lines;
    // One refusal for each of the four drivers.
    if (lines != 4) return "want 4 lines naming the refusal, log: " + log;
    int64_t v = 0;
    for (const char* driver : {"accel", "gyro", "als", "lid"}) {
      if (s.driverProperty(driver, "SensorPropertyPowerState", &v) == 1)
        return std::string(driver) + " power state stored";
      // wakeSPUDrivers sets ReportInterval after the refused property, so finding it shows that
      // the refusal did not cut the sequence short.
      if (s.driverProperty(driver, "ReportInterval", &v) != 1 || v != 1000)
        return std::string(driver) + " report interval not set";
    }
    return "";
  });
}

// Drivers are woken before devices are looked up. A failure in the first lookup leaves them
// untouched, while one in the second comes after they were switched on.
TEST(ReaderTest, MatchingFailuresEndRunWithSignedStatus) {
  struct Case {
    const char* failClass;
    const char* want;
    bool driversWoken;
  } cases[] = {
      {"AppleSPUHIDDriver:-536870212",
       "waking SPU drivers: IOServiceGetMatchingServices returned -536870212", false},
      {"AppleSPUHIDDevice:-536870160",
       "registering HID devices: IOServiceGetMatchingServices returned -536870160", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failClass);
    EXPECT_SCENARIO([&]() -> std::string {
      setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
      setenv("QUIMBLE_SPU_FAIL_MATCH", c.failClass, 1);
      Sinks sinks;
      Config cfg = sinks.config(true, false, false, false);
      cfg.Restarts = 3;
      // Called directly on this thread, which works because a set-up failure makes Run return.
      base::Status st = sensor::Run(cfg);
      if (st.message() != c.want) return "got " + st.ToString();
      // Run wraps the error as Unavailable; the Platform code set in matchServices must still be
      // found through the cause.
      if (st.cause() == nullptr || !st.Is(base::Code::Platform)) return "cause not reachable";
      int64_t v = 0;
      bool woken = standin().driverProperty("accel", "SensorPropertyPowerState", &v) == 1;
      if (woken != c.driversWoken) return "drivers woken: " + std::to_string(woken);
      // Restarts was stored in the ring before either lookup, and that must not count as a sample.
      if (sinks.accel->ReadNew(0, 1).total != 0) return "ring written";
      return "";
    });
  }
}

TEST(ReaderTest, DeviceThatFailsToOpenIsSkipped) {
  EXPECT_SCENARIO([]() -> std::string {
    setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
    setenv("QUIMBLE_SPU_FAIL_OPEN", "accel", 1);
    Sinks sinks;
    auto outcome = startRun(sinks.config(true, true, false, false));
    Standin s = standin();
    if (!waitUntilRunning(s)) return "run loop never started";
    if (outcome->returned.load()) return "Run returned: " + outcome->status.ToString();
    // Compared for equality, not by bit: the device was created, but the failed open must have
    // kept it from being scheduled.
    if (s.deviceState("accel") != QUIMBLE_STANDIN_CREATED)
      return "accel state " + std::to_string(s.deviceState("accel"));
    // The failure skips one device and the loop goes on to the next.
    if (!(s.deviceState("gyro") & QUIMBLE_STANDIN_SCHEDULED)) return "gyro not scheduled";
    return "";
  });
}

// The application hears when there is no accelerometer to read: it was not
// matched or would not open. Other devices do not count.
TEST(ReaderTest, SensorNotFoundOnlyWithoutAnAccelerometer) {
  // In the second row nothing but the accelerometer opens, and that alone suppresses the call.
  struct Case {
    const char* failOpen;
    int calls;
  } cases[] = {{"accel", 1}, {"gyro,als,lid", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failOpen);
    EXPECT_SCENARIO([&c]() -> std::string {
      setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
      setenv("QUIMBLE_SPU_FAIL_OPEN", c.failOpen, 1);
      // Static, so the captureless callback can reach it and it outlives this lambda while Run's
      // thread goes on. The expected counts assume it starts at zero in each scenario.
      static std::atomic<int> calls{0};
      Sinks sinks;
      Config cfg = sinks.config(true, true, true, true);
      cfg.SensorNotFound = [] { calls.fetch_add(1); };
      auto outcome = startRun(cfg);
      // SensorNotFound is called before the loop starts, so the count is final after this wait.
      if (!waitUntilRunning(standin())) return "run loop never started";
      if (outcome->returned.load()) return "Run returned: " + outcome->status.ToString();
      if (calls.load() != c.calls) return "called " + std::to_string(calls.load()) + " times";
      return "";
    });
  }
}

// Reports of every kind reach their sinks: one IMU report in eight lands in
// the ring, wrong lengths neither land nor count, snapshots get the rest.
TEST(ReaderTest, ReportsReachTheirSinks) {
  EXPECT_SCENARIO([]() -> std::string {
    std::vector<std::string> lines = {"# accelerometer: reports 1..16, with misfits in between"};
    for (int k = 1; k <= 16; ++k) {
      lines.push_back("0 accel " + imuBytes(k, -k, 1000 * k));
      // Wrong-length reports are dropped before the decimation counter moves. If this one and the
      // one after report 12 were counted, the samples would be reports 7 and 14 instead of 8 and
      // 16.
      if (k == 3) lines.push_back("0 accel " + imuBytes(99, 99, 99, 21));
      if (k == 12) lines.push_back("0 accel " + imuBytes(98, 98, 98, 23));
      if (k == 14) lines.push_back("0 compass 00 01");  // skipped by the stand-in, with a log line
    }
    // The eighth report lands with X = 7 * 8 = 56; the ninth merely starts the next group. The
    // gyroscope has its own counter, so the accelerometer reports do not shift this.
    for (int k = 1; k <= 9; ++k) lines.push_back("0 gyro " + imuBytes(7 * k, 0, 0));
    // The angle is little-endian after the first byte: 2C 01 is 0x012C, or 300.
    lines.push_back("0 lid 01 2C 01");
    lines.push_back("0 lid 02 FF FF");  // not an angle report
    std::string als = "0 als 05";
    // Pads the report to exactly ALSReportLen bytes, the one length alsCallback accepts.
    for (intptr_t i = 1; i < ALSReportLen; ++i) als += " 11";
    lines.push_back(als);
    lines.push_back("0 als 05 06");  // wrong length
    std::string path = writeReportFile(lines);
    setenv("QUIMBLE_SPU_REPORTS", path.c_str(), 1);

    Sinks sinks;
    startRun(sinks.config(true, true, true, true));
    Standin s = standin();
    // Accelerometer, its misfits, gyroscope, lid and ambient light: 31. Misfits count because the
    // handler rejects them after delivery; the compass line never gets that far.
    const uint64_t reports = 16 + 2 + 9 + 2 + 2;
    bool all = waitFor([&] { return s.delivered() == reports; });
    unlink(path.c_str());
    if (!all) {
      return "delivered " + std::to_string(s.delivered()) + " of " + std::to_string(reports);
    }
    // With 1 as the second argument the values come back as the integers put into the reports, so
    // no scaling enters the comparison.
    shm::ReadResult accel = sinks.accel->ReadNew(0, 1);
    if (accel.samples.size() != 2) return "accel samples: " + std::to_string(accel.samples.size());
    const shm::Sample& a = accel.samples[0];
    const shm::Sample& b = accel.samples[1];
    if (a.X != 8 || a.Y != -8 || a.Z != 8000 || b.X != 16 || b.Z != 16000)
      return "wrong accel samples";
    shm::ReadResult gyro = sinks.gyro->ReadNew(0, 1);
    if (gyro.samples.size() != 1 || gyro.samples[0].X != 56) return "wrong gyro samples";
    float angle;
    // Copied out because the snapshot is a plain byte block; the payload follows the header.
    std::memcpy(&angle, sinks.lidBlock + SnapHeader, sizeof angle);
    if (sinks.lid.counter() != 1 || angle != 300.0f) return "wrong lid snapshot";
    // The rejected short report also begins with 05, so the first byte could not tell the two
    // apart; the counter and the last byte do.
    if (sinks.als.counter() != 1 || sinks.alsBlock[SnapHeader] != 5 ||
        sinks.alsBlock[SnapHeader + ALSReportLen - 1] != 0x11) {
      return "wrong ALS snapshot";
    }
    return "";
  });
}

// Each message is a dated log line like any other diagnostic.
TEST(ReaderTest, LoaderFailuresAreFatal) {
  // This style re-executes the test binary for each death test, so the child does not depend on
  // forking a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dated = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  std::string standinPath = iokitPath();
  EXPECT_EXIT(internal::bindPlatform("/nonexistent/IOKit", standinPath.c_str()),
              ::testing::ExitedWithCode(1), dated + "dlopen IOKit: .*/nonexistent/IOKit");
  EXPECT_EXIT(internal::bindPlatform(standinPath.c_str(), "/nonexistent/CoreFoundation"),
              ::testing::ExitedWithCode(1),
              dated + "dlopen CoreFoundation: .*/nonexistent/CoreFoundation");
  // This library loads but exports nothing needed, so the failure moves from dlopen to the symbol
  // lookup.
  EXPECT_EXIT(internal::bindPlatform(QUIMBLE_EMPTY_LIBRARY, standinPath.c_str()),
              ::testing::ExitedWithCode(1), dated + ".*undefined symbol: IOServiceMatching");
}

}  // namespace
}  // namespace motion::sensor
