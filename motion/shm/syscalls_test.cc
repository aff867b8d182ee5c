#include "motion/shm/syscalls.h"

#include <gtest/gtest.h>

#include <string>

namespace motion::shm {
namespace {

// The local date and time that begins every diagnostic line.
constexpr char Dated[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Loader failures end the process, so they run in a child. Their message is
// a dated log line like any other diagnostic.
TEST(SyscallsDeathTest, LoaderFailuresAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(internal::bindSyscallsFrom("/nonexistent/libquimble-none.so"),
              ::testing::ExitedWithCode(1),
              std::string(Dated) + "dlopen libSystem: .*libquimble-none");
  // A real library that lacks the two functions (and links nothing that has
  // them).
  EXPECT_EXIT(
      internal::bindSyscallsFrom(QUIMBLE_EMPTY_LIBRARY), ::testing::ExitedWithCode(1),
      std::string(Dated) +
          "(.*undefined symbol: shm_open|.*shm_open.*not found|.*symbol not found.*shm_open)");
}

}  // namespace
}  // namespace motion::shm
