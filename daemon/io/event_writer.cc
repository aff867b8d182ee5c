#include "daemon/io/event_writer.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace vorple::io {

void EventWriter::WriteLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Non-blocking output (the launcher's choice) that is full: wait for
        // room and go on, so the line still goes out whole.
        pollfd pfd{fd_, POLLOUT, 0};
        (void)poll(&pfd, 1, -1);  // EINTR or a failure: write again and see
        continue;
      }
      return;  // nobody to tell: the reader of our output is the one gone
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void EventWriter::Emit(const ipc::OutboundEvent& event) {
  std::string line;
  if (!ipc::WriteEvent(event, &line).ok()) return;
  WriteLine(line);
}

EventWriter& Stdout() {
  // Never destroyed: hit tasks may still write while the process exits.
  static EventWriter* const writer = new EventWriter(STDOUT_FILENO);
  return *writer;
}

void WriteLine(std::string_view line) { Stdout().WriteLine(line); }
void EmitEvent(const ipc::OutboundEvent& event) { Stdout().Emit(event); }

}  // namespace vorple::io
