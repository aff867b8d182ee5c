// Linux's shared-memory names are files in /dev/shm, so a slash inside one
// is refused; macOS takes it as part of the name, and the case means nothing
// there.
#include <gtest/gtest.h>

#include <memory>

#include "motion/shm/ring.h"

namespace motion::shm {
namespace {

TEST(RingErrorTest, ReportsARefusedName) {
  std::unique_ptr<RingBuffer> ring;
  base::Status s = CreateRing("bad/name", &ring);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "shm_open bad/name: shm_open(\"/bad/name\") returned -1");
  ASSERT_NE(s.cause(), nullptr);
  EXPECT_EQ(s.cause()->message(), "shm_open(\"/bad/name\") returned -1");
  EXPECT_EQ(ring, nullptr);
}

}  // namespace
}  // namespace motion::shm
