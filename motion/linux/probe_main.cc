// quimble-motion-probe: lists the accelerometers the daemon would read on
// this machine, best first, and whether this user may open each. Exits 0
// when the daemon would find one it can read, 1 otherwise. Reads the same
// roots as the daemon (QUIMBLE_SYSFS_ROOT, QUIMBLE_DEV_ROOT).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "motion/linux/discovery.h"
#include "motion/linux/reader.h"
#include "motion/linux/roots.h"

int main() {
  using motion::linux_accel::Candidate;
  std::vector<Candidate> found = motion::linux_accel::FindAccelerometers(
      motion::linux_accel::SysfsRoot(), motion::linux_accel::DevRoot());
  if (found.empty()) {
    std::printf("no motion sensor found\n");
    return 1;
  }
  bool usable = false;
  for (const Candidate& c : found) {
    int fd = open(c.Node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int err = errno;
    if (fd >= 0) close(fd);
    if (fd >= 0 && !usable) {
      std::printf("%s: will be read\n", c.Describe().c_str());
      usable = true;
    } else if (fd >= 0) {
      std::printf("%s: readable, not used\n", c.Describe().c_str());
    } else {
      std::printf("%s: cannot be opened (%s): %s\n", c.Describe().c_str(), c.Node().c_str(),
                  std::strerror(err));
      if (err == EACCES || err == EPERM) {
        std::printf("  install %s to let the logged-in user read it\n",
                    motion::linux_accel::UdevRulePath);
      }
    }
  }
  return usable ? 0 : 1;
}
