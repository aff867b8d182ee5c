#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/mutex.h"

namespace base {

std::string FormatLogLine(std::string_view message, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char prefix[80];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line(prefix);
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

namespace {

// Whole lines, one at a time. A function-local static, so that logging
// works from a constructor that runs before main.
Mutex& logMutex() {
  static Mutex mu;
  return mu;
}

}  // namespace

void Log(std::string_view message) {
  std::string line = FormatLogLine(message, std::time(nullptr));
  MutexLock lock(&logMutex());
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Fatal(std::string_view message) {
  Log(message);
  _exit(1);
}

}  // namespace base
