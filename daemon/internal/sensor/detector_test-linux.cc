// The detector's failures that only Linux can stage: the ring's name taken
// by a directory in /dev/shm, and thread creation failing through glibc's
// default thread attributes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <string>

#include "daemon/internal/sensor/detector.h"
#include "daemon/internal/sensor/detector_internal.h"
#include "daemon/internal/sensor/detector_test_util.h"

namespace vorple::sensor {
namespace {

TEST(DetectorFailureTest, RingThatCannotBeCreatedFailsStart) {
  // A directory where the object should be makes both the removal and the
  // creation fail.
  std::string path = std::string("/dev/shm/") + RingName;
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << "is a daemon running?";
  base::Status st = Start(0.5, [](double) {});
  ::rmdir(path.c_str());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "shm_open quimble_accel: shm_open(\"/quimble_accel\") returned -1");
  EXPECT_EQ(internal::RingForTesting(), nullptr);
  Stop();  // only clears the flag
}

TEST(DetectorFailureTest, ThreadThatCannotBeCreatedFailsStart) {
  EXPECT_IN_CHILD([]() -> std::string {
    internal::SetReaderForTesting([](const motion::sensor::Config&) { return base::Status(); });
    // Every new thread now asks for a stack larger than the address space.
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return "no default thread attributes";
    size_t normal = 0;
    pthread_attr_getstacksize(&attr, &normal);
    pthread_attr_setstacksize(&attr, size_t{1} << 50);
    if (pthread_setattr_default_np(&attr) != 0) return "cannot change the default stack size";
    base::Status st = Start(0.5, [](double) {});
    pthread_attr_setstacksize(&attr, normal);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    if (st.ok()) return "Start succeeded without its threads";
    if (!st.Is(base::Code::System)) return "not a system error: " + st.ToString();
    if (internal::RingForTesting() != nullptr) return "a ring is kept";
    if (ringObjectExists()) return "the ring's object is left behind";
    // Nothing half-started stays in the way of the next Start.
    if (!Start(0.5, [](double) {}).ok()) return "the next Start failed";
    Stop();
    return "";
  });
}

}  // namespace
}  // namespace vorple::sensor
