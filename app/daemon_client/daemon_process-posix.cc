// POSIX pipes, posix_spawn, bounded non-blocking writes and a reader thread.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/daemon_client/daemon_process.h"

extern char** environ;

using base::Code;
using base::Status;

Status FileHandle::close() {
  if (fd_ < 0) return Status();
  int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close() even when it reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno);
  return Status();
}

namespace {

// Moves `fd` to a number >= 3 with close-on-exec set. A pipe end that landed
// on 0, 1 or 2 (because the app's own standard streams were closed) would be
// clobbered by the child's dup2 set-up.
int aboveStdio(int fd) {
  if (fd >= 3) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace

Pipe makePipe() {
  Pipe pipe;
  int fds[2];
#ifdef QUIMBLE_HAVE_PIPE2
  int rc = ::pipe2(fds, O_CLOEXEC);
#else
  // Without pipe2 there is a short window in which a concurrent spawn could
  // inherit these ends; the app launches only from the main thread.
  int rc = ::pipe(fds);
  if (rc == 0) {
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  }
#endif
  if (rc != 0) {
    pipe.status = Status::Wrap(Code::System, "pipe", Status::FromErrno(errno));
    pipe.readEnd = std::make_shared<FileHandle>(-1);
    pipe.writeEnd = std::make_shared<FileHandle>(-1);
    return pipe;
  }
  fds[0] = aboveStdio(fds[0]);
  int err0 = errno;
  fds[1] = aboveStdio(fds[1]);
  int err1 = errno;
  pipe.readEnd = std::make_shared<FileHandle>(fds[0]);
  pipe.writeEnd = std::make_shared<FileHandle>(fds[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    pipe.status = Status::Wrap(Code::System, "pipe", Status::FromErrno(fds[0] < 0 ? err0 : err1));
    // The pipe's own error is the one to report; the descriptors go either way.
    (void)pipe.readEnd->close();
    (void)pipe.writeEnd->close();
  }
  return pipe;
}

Status writeAll(int fd, std::string_view bytes, int stallLimitMs) {
  if (fd < 0) return Status::FromErrno(EBADF);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Status::FromErrno(errno);
  if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Status::FromErrno(errno);
  }
  using Clock = std::chrono::steady_clock;
  auto lastProgress = Clock::now();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Status::FromErrno(errno);
    // The pipe is full: wait for the daemon to read, but not for ever.
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress);
    int left = stallLimitMs - static_cast<int>(waited.count());
    if (left <= 0) {
      return Status::Error(Code::Unavailable, "the daemon has not read its input for " +
                                                  std::to_string(stallLimitMs) + " ms (" +
                                                  std::to_string(done) + " of " +
                                                  std::to_string(bytes.size()) + " bytes written)");
    }
    pollfd pfd = {fd, POLLOUT, 0};
    int rc = ::poll(&pfd, 1, left);
    if (rc < 0 && errno != EINTR) return Status::FromErrno(errno);
  }
  return Status();
}

void startReaderThread(std::shared_ptr<FileHandle> readEnd,
                       std::function<void(std::string_view)> onChunk) {
  std::thread([readEnd = std::move(readEnd), onChunk = std::move(onChunk)] {
    std::vector<char> buf(64 * 1024);
    for (;;) {
      ssize_t n = ::read(readEnd->fd(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      // End of file (or a read error) ends reading for good; nothing more can
      // arrive on this pipe, and it changes no state.
      if (n <= 0) return;
      onChunk(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
  }).detach();
}

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Shared between the process object and its reaper thread. The mutex keeps
// terminate() from signalling a pid that the reaper has already released
// (and the system may have handed to another process).
struct DaemonProcess::State {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;
};

DaemonProcess::DaemonProcess() : state_(std::make_shared<State>()) {}

DaemonProcess::~DaemonProcess() = default;

bool DaemonProcess::launched() const { return state_->pid > 0; }

pid_t DaemonProcess::pid() const { return state_->pid; }

Status DaemonProcess::launch(const std::string& path, int stdinFd, int stdoutFd,
                             std::function<void()> onExited) {
  if (stdinFd < 0 || stdoutFd < 0) return Status::FromErrno(EBADF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);

  // The app ignores SIGPIPE; the daemon must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigmask(&attr, &noneBlocked);
  // A process group of its own: a Ctrl-C in the terminal that started the
  // app reaches the app alone, which quits, and the daemon then ends on end
  // of input and removes its shared-memory object instead of dying at once.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Status::FromErrno(rc);

  state_->pid = pid;
  // Reap the child when it exits so it leaves no zombie. waitid with
  // WNOWAIT only watches; the reaping itself happens under the mutex.
  std::thread([state = state_, pid, onExited = std::move(onExited)] {
    siginfo_t info;
    for (;;) {
      int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
      if (r == 0) break;
      if (errno != EINTR) return;  // someone else reaped it
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      ::waitpid(pid, nullptr, WNOHANG);
      state->reaped = true;
    }
    if (onExited) onExited();
  }).detach();
  return Status();
}

void DaemonProcess::terminate() {
  if (state_->pid <= 0) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->reaped) ::kill(state_->pid, SIGTERM);
}
