// LineCutter: cuts a byte stream into lines at each LF.
//
// Bytes are appended chunk by chunk; every complete line (the bytes before a
// LF, with the LF dropped and nothing else trimmed, so a CR before the LF
// stays) is handed out in order. Bytes after the last LF wait for the next
// chunk. There is no length limit. Appending costs time linear in the chunk
// plus the lines it completes, however long a waiting partial line grows.
//
// Pure C++. Not thread-safe: one thread at a time (the daemon client's reader).
#ifndef QUIMBLE_APP_WIRE_LINE_CUTTER_H_
#define QUIMBLE_APP_WIRE_LINE_CUTTER_H_

#include <functional>
#include <string>
#include <string_view>

class LineCutter {
 public:
  // Appends `chunk` and calls `onLine` for each line it completes, in order.
  // The view passed to `onLine` is valid only during the call.
  void append(std::string_view chunk, const std::function<void(std::string_view)>& onLine);

  // The bytes waiting for their LF. Never contains a LF.
  std::string_view pending() const { return buffer_; }

 private:
  std::string buffer_;
};

#endif  // QUIMBLE_APP_WIRE_LINE_CUTTER_H_
