// UniqueFd: owns one file descriptor and closes it when it goes out of
// scope, so every early return of a function that opened files closes them.
//
// One owner at a time; any thread may use its own.
#ifndef QUIMBLE_BASE_UNIQUE_FD_H_
#define QUIMBLE_BASE_UNIQUE_FD_H_

#include <unistd.h>

namespace base {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The descriptor, or a negative value when none was opened.
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace base

#endif  // QUIMBLE_BASE_UNIQUE_FD_H_
