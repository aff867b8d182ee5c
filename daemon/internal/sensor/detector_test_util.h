// Helpers the detector's tests share: a case run in a child process, and a
// look at whether the ring's shared-memory object exists.
//
// Test threads only.
#ifndef QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_TEST_UTIL_H_
#define QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_TEST_UTIL_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "daemon/internal/sensor/detector.h"

// Runs `body` (returning "" or what went wrong) in a fresh child process,
// for cases that leave process-wide marks: a reader thread that lives for
// good, or changed thread defaults.
#define EXPECT_IN_CHILD(body)                                                              \
  do {                                                                                     \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                        \
    EXPECT_EXIT(                                                                           \
        {                                                                                  \
          std::string failure_ = (body)();                                                 \
          std::fputs((failure_.empty() ? "child ok\n" : failure_ + "\n").c_str(), stderr); \
          _exit(failure_.empty() ? 0 : 1);                                                 \
        },                                                                                 \
        ::testing::ExitedWithCode(0), "child ok");                                         \
  } while (0)

namespace vorple::sensor {

// Asks the system by name, as another process would: macOS has no /dev/shm.
inline bool ringObjectExists() {
  const int fd = ::shm_open((std::string("/") + RingName).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace vorple::sensor

#endif  // QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_TEST_UTIL_H_
