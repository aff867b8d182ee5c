#include "base/standard_fds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace base {
namespace {

// In a child, so the test's own descriptors stay as they are: closes
// `closed`, runs the guard, and exits 0 only when 0, 1 and 2 are then all
// open, each closed one on /dev/null with the right access and each open one
// untouched.
int runInChild(const std::vector<int>& closed) {
  struct stat null;
  if (stat("/dev/null", &null) != 0) return 10;
  struct stat before[3];
  for (int fd = 0; fd <= 2; ++fd) {
    if (fstat(fd, &before[fd]) != 0) return 11;
  }
  for (int fd : closed) close(fd);
  OpenClosedStandardFds();
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat now;
    if (fstat(fd, &now) != 0) return 20 + fd;
    bool wasClosed = false;
    for (int c : closed) wasClosed = wasClosed || c == fd;
    const struct stat& want = wasClosed ? null : before[fd];
    if (now.st_dev != want.st_dev || now.st_ino != want.st_ino) return 30 + fd;
    int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    if (wasClosed && access != (fd == 0 ? O_RDONLY : O_WRONLY)) return 40 + fd;
  }
  // The next descriptor is a fresh one above the three.
  int next = open("/dev/null", O_RDONLY);
  return next > 2 ? 0 : 50;
}

TEST(StandardFdsTest, FillsEachClosedStandardDescriptorWithDevNull) {
  struct Case {
    const char* name;
    std::vector<int> closed;
  } cases[] = {
      {"none closed", {}},
      {"output", {1}},
      {"error", {2}},
      {"output and error", {1, 2}},
      {"input only, so the lowest free is 0", {0}},
      {"all three", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(runInChild(c.closed));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace base
