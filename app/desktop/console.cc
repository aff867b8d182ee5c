/*
 * Writes each line to standard output first and then hands it to an optional sink; one mutex keeps
 * the sink from being replaced during a call.
 */
#include "app/desktop/console.h"

#include <errno.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace {

std::mutex& sinkMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::function<void(const QString&)>& sink() {
  static auto* sink = new std::function<void(const QString&)>;
  return *sink;
}

void writeAll(const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  // write may take only part of the bytes, so the rest goes out in further calls.
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nobody listens; the line is lost, the app goes on
    }
    p += n;
    left -= n;
  }
}

}  // namespace

void consoleLog(const QString& line) {
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  writeAll(bytes);
  // Held while the sink runs, so a sink must not call consoleLog itself.
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) sink()(line);
}

void setConsoleSinkForTesting(std::function<void(const QString&)> newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(newSink);
}
