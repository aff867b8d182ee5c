#include "motion/shm/syscalls.h"

#include <gtest/gtest.h>

namespace motion::shm {
namespace {

// Loader failures end the process, so they run in a child.
TEST(SyscallsDeathTest, LoaderFailuresAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(internal::bindSyscallsFrom("/nonexistent/libquimble-none.so"),
              ::testing::ExitedWithCode(1), "dlopen libSystem: .*libquimble-none");
  // A real library that lacks the two functions (and links nothing that has
  // them).
  EXPECT_EXIT(internal::bindSyscallsFrom(QUIMBLE_EMPTY_LIBRARY), ::testing::ExitedWithCode(1),
              "undefined symbol: shm_open|shm_open.*not found|symbol not found.*shm_open");
}

}  // namespace
}  // namespace motion::shm
