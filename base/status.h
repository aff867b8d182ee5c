// Status: the error value of the daemon, the motion modules and the app.
//
// A Status is either ok or an error carrying a kind (Code), a short lower-case
// message, and optionally the error it wraps. A wrapper's message is its own
// context followed by the cause's message, and the cause itself stays
// reachable through cause(), so callers can walk the chain and
// ask what kind of error sits anywhere in it (Is). Branch on kinds, never on
// message text.
//
// Status is an immutable value type; copies share the cause chain. Any thread
// may create, copy and read Status values. The class is [[nodiscard]]: a
// call that returns a Status must check it, pass it on, or say why it drops it.
#ifndef QUIMBLE_BASE_STATUS_H_
#define QUIMBLE_BASE_STATUS_H_

#include <memory>
#include <string>
#include <string_view>

namespace base {

enum class Code {
  Ok = 0,
  NotFound,     // something looked up is absent (files, services)
  Invalid,      // malformed input
  System,       // an operating-system call failed; sys_errno() tells which
  Platform,     // a platform API returned a failure status code
  Unavailable,  // a device or service could not be opened or started
  Internal,     // a broken invariant or an encoder failure
};

class [[nodiscard]] Status {
 public:
  // An ok status.
  Status() = default;

  // A new error of the given kind with the given message and no cause.
  static Status Error(Code code, std::string message);

  // A new error of the given kind whose text is `message` alone, where that
  // text is fixed, with `cause` reachable through cause() and Is all the
  // same. An ok `cause` gives an error with no cause.
  static Status Error(Code code, std::string message, const Status& cause);

  // An error of kind System describing errno value `err` with the system's
  // standard text, lower-cased at its first letter ("no such file or
  // directory"). sys_errno() returns `err`.
  static Status FromErrno(int err);

  // Wraps `cause`: the message becomes context + ": " + cause.message() and
  // the cause stays reachable. The wrapper's kind is `code`. Wrapping an ok
  // status returns an ok status.
  static Status Wrap(Code code, std::string_view context, const Status& cause);

  bool ok() const { return rep_ == nullptr; }
  Code code() const;
  // The whole message, including any wrapped cause's message. "" when ok.
  const std::string& message() const;
  // The wrapped error, or nullptr when there is none.
  const Status* cause() const;
  // The errno value of a System error, else 0.
  int sys_errno() const;

  // True when this status or any status in its cause chain has kind `code`.
  bool Is(Code code) const;
  // The first status in the chain (this one included) of kind `code`, or
  // nullptr.
  const Status* Find(Code code) const;

  // "ok" for an ok status, else message().
  std::string ToString() const;

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

// Formatting helpers matching the message formats used across the daemon.

// %q: the text in double quotes, with backslash, double quote and control
// characters escaped the way Go's strconv.Quote does (\a \b \f \n \r \t \v,
// \xNN for other bytes below 0x20 and 0x7f, and for bytes that are not valid
// UTF-8). Valid printable UTF-8 stays as it is.
std::string Quote(std::string_view text);

}  // namespace base

#endif  // QUIMBLE_BASE_STATUS_H_
