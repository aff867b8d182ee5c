// Test support for driving the reader through the sensor stand-in. Run never
// returns and its state is process-wide, so each scenario runs in a fresh
// child process (a re-executed death test) and reports back through its exit
// status and stderr.
#ifndef QUIMBLE_MOTION_SENSOR_TESTING_SCENARIO_H_
#define QUIMBLE_MOTION_SENSOR_TESTING_SCENARIO_H_

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "motion/sensor/platform.h"
#include "motion/sensor/reader.h"
#include "spu_standin/standin.h"

namespace motion::sensor::scenario {

// The stand-in's inspection functions, from the copy the reader loaded.
struct Standin {
  int (*driverProperty)(const char*, const char*, int64_t*);
  int (*deviceState)(const char*);
  uint64_t (*delivered)();
  uint64_t (*dropped)();
  uint64_t (*passes)();
  uint64_t (*unreleased)();
  uint64_t (*openIterators)();
  uint64_t (*badReleases)();
};

template <typename Fn>
inline void lookUp(void* lib, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(lib, name));
}

inline Standin standin() {
  void* lib = dlopen(iokitPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
  Standin s{};
  if (lib == nullptr) return s;
  lookUp(lib, "quimble_standin_driver_property", &s.driverProperty);
  lookUp(lib, "quimble_standin_device_state", &s.deviceState);
  lookUp(lib, "quimble_standin_reports_delivered", &s.delivered);
  lookUp(lib, "quimble_standin_reports_dropped", &s.dropped);
  lookUp(lib, "quimble_standin_run_loop_passes", &s.passes);
  lookUp(lib, "quimble_standin_unreleased_objects", &s.unreleased);
  lookUp(lib, "quimble_standin_open_iterators", &s.openIterators);
  lookUp(lib, "quimble_standin_bad_releases", &s.badReleases);
  return s;
}

// Polls `cond` until it holds or a generous deadline passes.
inline bool waitFor(const std::function<bool()>& cond,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Run on a thread of its own; `returned` turns true if Run gives up.
struct RunOutcome {
  std::atomic<bool> returned{false};
  base::Status status;
};

inline std::shared_ptr<RunOutcome> startRun(const Config& cfg) {
  auto outcome = std::make_shared<RunOutcome>();
  std::thread([cfg, outcome] {
    outcome->status = Run(cfg);
    outcome->returned.store(true);
  }).detach();
  return outcome;
}

// Waits until Run has set everything up and entered its run loop.
inline bool waitUntilRunning(const Standin& s) {
  return waitFor([&] { return s.passes() > 0; });
}

inline std::string uniqueName(const std::string& tag) {
  return "quimble_sensor_" + tag + "_" + std::to_string(getpid());
}

// Hex bytes of a report of `length` bytes carrying x, y, z at byte 6.
inline std::string imuBytes(int32_t x, int32_t y, int32_t z, size_t length = 22) {
  uint8_t bytes[64] = {};
  int32_t axes[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 4; ++b)
      bytes[6 + 4 * a + b] = static_cast<uint8_t>(static_cast<uint32_t>(axes[a]) >> (8 * b));
  }
  std::string hex;
  char buf[4];
  for (size_t k = 0; k < length; ++k) {
    std::snprintf(buf, sizeof buf, "%02X ", bytes[k]);
    hex += buf;
  }
  return hex;
}

// The child ends with _exit, which skips the sanitizers' end-of-process
// verdict, so a ThreadSanitizer report must end the child on the spot.
inline void haltChildrenOnSanitizerReports() {
  static const bool done = [] {
    const char* old = std::getenv("TSAN_OPTIONS");
    std::string options = old != nullptr ? old : "";
    setenv("TSAN_OPTIONS", (options + " halt_on_error=1").c_str(), 1);
    return true;
  }();
  (void)done;
}

// Runs `body` (returning "" on success or a description of the failure) in
// a fresh child process.
#define EXPECT_SCENARIO(...)                                      \
  do {                                                            \
    GTEST_FLAG_SET(death_test_style, "threadsafe");               \
    ::motion::sensor::scenario::haltChildrenOnSanitizerReports(); \
    EXPECT_EXIT(                                                  \
        {                                                         \
          std::string failure_ = (__VA_ARGS__)();                 \
          if (failure_.empty()) failure_ = "scenario ok";         \
          failure_ += "\n";                                       \
          std::fputs(failure_.c_str(), stderr);                   \
          std::fflush(stderr);                                    \
          _exit(failure_ == "scenario ok\n" ? 0 : 1);             \
        },                                                        \
        ::testing::ExitedWithCode(0), "scenario ok");             \
  } while (0)

}  // namespace motion::sensor::scenario

#endif  // QUIMBLE_MOTION_SENSOR_TESTING_SCENARIO_H_
