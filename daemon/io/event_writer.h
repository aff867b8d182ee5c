// EventWriter: writes whole event lines to a file descriptor (the daemon's
// standard output) so that lines from different threads never interleave.
//
// Any thread may call WriteLine and Emit. One lock serialises writers; a line
// goes out in one write(2), and when the kernel takes only part of it the
// rest is written before the lock is released. Interrupted writes are
// retried; on a descriptor in non-blocking mode a full pipe is waited for
// (poll) rather than taken for a failure. Other failures are ignored. SIGPIPE
// is left alone, so writing to a pipe whose reader has gone ends the process
// with the default action.
#ifndef QUIMBLE_DAEMON_IO_EVENT_WRITER_H_
#define QUIMBLE_DAEMON_IO_EVENT_WRITER_H_

#include <mutex>
#include <string_view>

#include "daemon/internal/ipc/event.h"

namespace vorple::io {

class EventWriter {
 public:
  // Does not take ownership of fd.
  explicit EventWriter(int fd) : fd_(fd) {}
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Writes `line` (which should end in LF) completely, unbuffered.
  void WriteLine(std::string_view line);

  // Encodes the event with ipc::WriteEvent and writes the line; writes
  // nothing when encoding fails.
  void Emit(const ipc::OutboundEvent& event);

 private:
  const int fd_;
  std::mutex mu_;
};

// The process-wide writer for standard output (fd 1).
EventWriter& Stdout();

// Shorthands for Stdout().WriteLine and Stdout().Emit.
void WriteLine(std::string_view line);
void EmitEvent(const ipc::OutboundEvent& event);

}  // namespace vorple::io

#endif  // QUIMBLE_DAEMON_IO_EVENT_WRITER_H_
