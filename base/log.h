// The daemon's diagnostic log: standard error, one line per message, each
// beginning with the local date and time as "YYYY/MM/DD HH:MM:SS ".
//
// Any thread may call Log and Fatal. A line goes out with one write(2) and,
// when the descriptor takes only part of it, the rest follows before the
// next line: one lock serialises the log's lines, so they never interleave
// with each other, whatever their length. (Other writers to standard error,
// which the log does not know of, are not covered by the lock.) It never
// writes to standard output.
#ifndef QUIMBLE_BASE_LOG_H_
#define QUIMBLE_BASE_LOG_H_

#include <ctime>
#include <string>
#include <string_view>

namespace base {

// Writes the prefixed message to standard error, adding a line feed when the
// message does not end in one.
void Log(std::string_view message);

// Logs the message like Log, then ends the process at once with status 1,
// running no exit handlers: for a process that cannot work at all, such as
// one whose system libraries cannot be bound. Safe to call before main.
[[noreturn]] void Fatal(std::string_view message);

// The line Log would write for `message` at time `when` (local time).
std::string FormatLogLine(std::string_view message, std::time_t when);

}  // namespace base

#endif  // QUIMBLE_BASE_LOG_H_
