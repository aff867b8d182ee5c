#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/desktop/standard_fds.h"

bool openDevNullOnClosedStandardFds() {
  bool ok = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free number, which is this one, since the
    // lower ones are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) {
      ok = false;
    } else if (opened != fd) {
      ::close(opened);
      ok = false;
    }
  }
  return ok;
}
