#include "daemon/io/line_reader.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace vorple::io {
namespace {

std::string_view dropCR(const char* data, size_t n) {
  if (n > 0 && data[n - 1] == '\r') --n;
  return std::string_view(data, n);
}

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), buf_(new char[BufferSize]) {}

ReadOutcome LineReader::Next(std::string_view* line) {
  if (final_ != ReadOutcome::Line) return final_;
  for (;;) {
    char* begin = buf_.get() + start_;
    if (void* lf = std::memchr(begin, '\n', end_ - start_)) {
      size_t n = static_cast<char*>(lf) - begin;
      *line = dropCR(begin, n);
      start_ += n + 1;
      return ReadOutcome::Line;
    }
    if (eof_) {
      if (start_ < end_) {
        *line = dropCR(begin, end_ - start_);
        start_ = end_;
        return ReadOutcome::Line;
      }
      return final_ = ReadOutcome::End;
    }
    if (start_ > 0) {
      std::memmove(buf_.get(), begin, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == BufferSize) return final_ = ReadOutcome::TooLong;
    ssize_t got = read(fd_, buf_.get() + end_, BufferSize - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Non-blocking input (the launcher's choice): wait for bytes, or
        // for the end or an error, which the next read then reports.
        pollfd p{fd_, POLLIN, 0};
        (void)poll(&p, 1, -1);  // EINTR or a failure: read again and see
        continue;
      }
      error_ = errno;
      return final_ = ReadOutcome::Error;
    }
    if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<size_t>(got);
    }
  }
}

}  // namespace vorple::io
