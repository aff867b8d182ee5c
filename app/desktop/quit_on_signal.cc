/*
 * Turns SIGTERM and SIGINT into a normal quit through a pipe shared by handler and notifier. The
 * handlers are installed last, so they find the pipe open and its notifier in place.
 */
#include "app/desktop/quit_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace {

int wakeFds[2] = {-1, -1};

void onSignal(int) {
  // write may change errno under the code that the signal interrupted.
  const int saved = errno;
  const char byte = 1;
  // Nothing to do if the pipe is full: a quit is already pending.
  [[maybe_unused]] ssize_t n = write(wakeFds[1], &byte, 1);
  errno = saved;
}

bool makeWakePipe() {
  if (pipe(wakeFds) != 0) return false;
  for (int fd : wakeFds) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    // Non-blocking on both ends: a full pipe must not hang the handler, and the draining read loop
    // has to end once the pipe is empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

}  // namespace

bool quitOnTerminationSignals() {
  if (wakeFds[0] >= 0) return true;
  if (!makeWakePipe()) return false;

  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buf[16];
    while (read(wakeFds[0], buf, sizeof buf) > 0) {
    }
    QCoreApplication::quit();
  });

  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return true;
}
