/*
 * Turns small text files into trimmed strings and finite numbers. AttrNumber goes through AttrText
 * to ReadAttr, then hands the text to ParseNumber; on that path the Status and its cause are
 * dropped and a failure becomes an empty optional. EntryNumber stands apart and looks only at a
 * name.
 */
#include "motion/linux/attr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace motion::linux_accel {

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<int> EntryNumber(std::string_view entry, std::string_view prefix) {
  if (entry.substr(0, prefix.size()) != prefix || entry.size() == prefix.size()) return {};
  int n = 0;
  for (char c : entry.substr(prefix.size())) {
    // The limit is tested before the multiplication, so n never exceeds 100000 * 10 + 9 = 1000009
    // and cannot overflow int.
    if (c < '0' || c > '9' || n > 100000) return {};
    n = n * 10 + (c - '0');
  }
  return n;
}

base::Status ReadAttr(const std::string& path, std::string* out) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    base::Status cause = base::Status::FromErrno(err);
    return base::Status::Wrap(err == ENOENT ? base::Code::NotFound : base::Code::System,
                              "open " + path, cause);
  }
  char buf[4096];
  std::string text;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      close(fd);
      return base::Status::Wrap(base::Code::System, "read " + path, base::Status::FromErrno(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > 65536) break;  // no attribute is this long
  }
  close(fd);
  *out = std::string(Trim(text));
  return base::Status();
}

std::optional<std::string> AttrText(const std::string& path) {
  std::string text;
  if (!ReadAttr(path, &text).ok()) return std::nullopt;
  return text;
}

std::optional<double> ParseNumber(std::string_view text) {
  std::string trimmed(Trim(text));
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  double value = std::strtod(trimmed.c_str(), &end);
  // end must reach the end of the text, so "12 mg" is refused although strtod reads 12 from it.
  if (errno != 0 || end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> AttrNumber(const std::string& path) {
  std::optional<std::string> text = AttrText(path);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

}  // namespace motion::linux_accel
