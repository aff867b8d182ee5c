// LineReader: splits the bytes of a file descriptor (the daemon's standard
// input) into command lines.
//
// A line ends at LF; one CR right before the LF is dropped. Bytes after the
// last LF at end of input form a final line (one trailing CR dropped too).
// The buffer holds BufferSize bytes, LF included, so a line may have at most
// BufferSize - 1 bytes; when the buffer fills up without an LF the reader
// reports TooLong, even if the input would have ended right there.
//
// A LineReader is used by one thread at a time. It does not own the fd.
#ifndef QUIMBLE_DAEMON_IO_LINE_READER_H_
#define QUIMBLE_DAEMON_IO_LINE_READER_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace vorple::io {

enum class ReadOutcome {
  Line,     // *line holds the next line
  End,      // input ended
  TooLong,  // a line did not fit in the buffer
  Error,    // read(2) failed; error() tells why
};

class LineReader {
 public:
  static constexpr size_t BufferSize = 65536;

  explicit LineReader(int fd);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line into *line, which stays valid until the next call.
  // Interrupted reads are retried; on a descriptor in non-blocking mode an
  // empty read waits for input (poll) instead of failing. End, TooLong and
  // Error are final:
  // every later call returns the same outcome without reading.
  ReadOutcome Next(std::string_view* line);

  // The errno of the failed read after Error, else 0.
  int error() const { return error_; }

 private:
  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t start_ = 0;  // first unconsumed byte
  size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  ReadOutcome final_ = ReadOutcome::Line;  // Line while not finished
  int error_ = 0;
};

}  // namespace vorple::io

#endif  // QUIMBLE_DAEMON_IO_LINE_READER_H_
