/*
 * Keeps an error in an immutable, shared Rep, with a null rep_ standing for ok. The factories
 * build the Rep and the accessors read it, falling back to ok values when there is none. A wrapped
 * cause is itself a Status inside the new Rep, which forms the chain that Find walks and Is relies
 * on. Quote stands apart and needs only the UTF-8 helper.
 */
#include "base/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/utf8.h"

namespace base {

struct Status::Rep {
  Code code;
  std::string message;
  Status cause;  // ok when there is none
  int err = 0;
};

namespace {
// Allocated once and never freed, so the reference message() hands out for an ok status stays
// valid even while static objects are being destroyed.
const std::string& emptyString() {
  static const std::string* empty = new std::string();
  return *empty;
}
}  // namespace

Status Status::Error(Code code, std::string message) {
  Status s;
  // Anything with a Rep counts as an error, so a code of Ok would contradict ok().
  if (code == Code::Ok) code = Code::Internal;
  s.rep_ = std::make_shared<const Rep>(Rep{code, std::move(message), Status(), 0});
  return s;
}

Status Status::FromErrno(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  std::string text = strerror_r(err, buf, sizeof buf);
#else
  std::string text =
      (strerror_r(err, buf, sizeof buf) == 0) ? std::string(buf) : "errno " + std::to_string(err);
#endif
  // The cast to unsigned char matters because std::tolower is undefined for negative char values.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  Status s;
  s.rep_ = std::make_shared<const Rep>(Rep{Code::System, std::move(text), Status(), err});
  return s;
}

Status Status::Error(Code code, std::string message, const Status& cause) {
  Status s = Error(code, std::move(message));
  if (cause.ok()) return s;
  // A Rep is const once made, so adding the cause means building a second one. Taking s.code()
  // keeps the change from Ok to Internal.
  s.rep_ = std::make_shared<const Rep>(Rep{s.code(), s.message(), cause, 0});
  return s;
}

Status Status::Wrap(Code code, std::string_view context, const Status& cause) {
  if (cause.ok()) return Status();
  if (code == Code::Ok) code = Code::Internal;
  std::string message(context);
  message += ": ";
  message += cause.message();
  Status s;
  s.rep_ = std::make_shared<const Rep>(Rep{code, std::move(message), cause, 0});
  return s;
}

Code Status::code() const { return rep_ ? rep_->code : Code::Ok; }

const std::string& Status::message() const { return rep_ ? rep_->message : emptyString(); }

const Status* Status::cause() const {
  if (!rep_ || rep_->cause.ok()) return nullptr;
  return &rep_->cause;
}

int Status::sys_errno() const { return rep_ ? rep_->err : 0; }

bool Status::Is(Code code) const { return Find(code) != nullptr; }

const Status* Status::Find(Code code) const {
  for (const Status* s = this; s != nullptr; s = s->cause()) {
    if (s->code() == code) return s;
  }
  return nullptr;
}

std::string Status::ToString() const { return ok() ? "ok" : message(); }

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // Zero means no valid sequence starts here: that one byte is escaped and scanning resumes at
    // the next.
    size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        // For example, a NUL byte becomes \x00.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace base
