// Operating-system pieces of the daemon client: pipes, launching the daemon,
// bounded writes and a background reader.
//
// Thread contract: a FileHandle may be shared between threads, but only one
// thread at a time may use or close it; in the client the main thread owns
// the stdin pipe and the reader thread the read end of the stdout pipe.
// DaemonProcess is main-thread only apart from its internal reaper thread.
#ifndef QUIMBLE_APP_DAEMON_CLIENT_DAEMON_PROCESS_H_
#define QUIMBLE_APP_DAEMON_CLIENT_DAEMON_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

// One open file descriptor, closed when the last owner lets go or on close().
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // A close error at destruction has no one to go to; the descriptor is gone either way.
  ~FileHandle() { (void)close(); }

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Closes the descriptor; later calls do nothing. Returns the close error.
  base::Status close();

 private:
  int fd_;
};

// A one-way pipe. Both ends are close-on-exec, so a launched child gets only
// what is handed to it explicitly (a child that inherited the write end of its
// own input would never see end of file). Both ends are descriptors >= 3.
struct Pipe {
  std::shared_ptr<FileHandle> readEnd;
  std::shared_ptr<FileHandle> writeEnd;
  base::Status status;  // why creation failed; the ends are closed then
};
Pipe makePipe();

// Writes all of `bytes` to `fd` (which this sets non-blocking). Gives up with
// an error once `stallLimitMs` pass without any byte being accepted. A closed
// reader gives "broken pipe" (SIGPIPE must be ignored).
base::Status writeAll(int fd, std::string_view bytes, int stallLimitMs);

// Starts a detached thread that reads `readEnd` until end of file or an
// error, calling `onChunk` with each non-empty chunk in order. The thread owns
// a reference to `readEnd`, so the descriptor stays valid while it reads.
void startReaderThread(std::shared_ptr<FileHandle> readEnd,
                       std::function<void(std::string_view)> onChunk);

// Makes the whole process ignore SIGPIPE. Idempotent.
void ignoreSigpipe();

// The daemon's process: unlaunched until launch() succeeds. A launched child
// is reaped by a background thread when it exits, so it leaves no zombie.
class DaemonProcess {
 public:
  DaemonProcess();
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Launches `path` with no arguments, `stdinFd` and `stdoutFd` as its
  // standard input and output, and everything else (standard error,
  // environment, working directory) inherited. The child starts with the
  // default SIGPIPE action and an empty signal mask whatever the parent uses.
  // `onExited`, if set, is called on the reaper thread once the child has
  // exited and been reaped.
  base::Status launch(const std::string& path, int stdinFd, int stdoutFd,
                      std::function<void()> onExited = nullptr);

  // Sends SIGTERM, without waiting, if launched and not yet reaped.
  void terminate();

  bool launched() const;
  pid_t pid() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

#endif  // QUIMBLE_APP_DAEMON_CLIENT_DAEMON_PROCESS_H_
