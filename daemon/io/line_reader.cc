#include "daemon/io/line_reader.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace vorple::io {
namespace {

std::string_view DropCR(const char* data, size_t n) {
  if (n > 0 && data[n - 1] == '\r') --n;
  return std::string_view(data, n);
}

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), buf_(new char[kBufferSize]) {}

ReadOutcome LineReader::Next(std::string_view* line) {
  if (final_ != ReadOutcome::kLine) return final_;
  for (;;) {
    char* begin = buf_.get() + start_;
    if (void* lf = std::memchr(begin, '\n', end_ - start_)) {
      size_t n = static_cast<char*>(lf) - begin;
      *line = DropCR(begin, n);
      start_ += n + 1;
      return ReadOutcome::kLine;
    }
    if (eof_) {
      if (start_ < end_) {
        *line = DropCR(begin, end_ - start_);
        start_ = end_;
        return ReadOutcome::kLine;
      }
      return final_ = ReadOutcome::kEnd;
    }
    if (start_ > 0) {
      std::memmove(buf_.get(), begin, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == kBufferSize) return final_ = ReadOutcome::kTooLong;
    ssize_t got = read(fd_, buf_.get() + end_, kBufferSize - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return final_ = ReadOutcome::kError;
    }
    if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<size_t>(got);
    }
  }
}

}  // namespace vorple::io
