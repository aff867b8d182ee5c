#include "base/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace base {

struct Status::Rep {
  Code code;
  std::string message;
  Status cause;  // ok when there is none
  int err = 0;
};

namespace {
const std::string& emptyString() {
  static const std::string* empty = new std::string();
  return *empty;
}
}  // namespace

Status Status::Error(Code code, std::string message) {
  Status s;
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
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  Status s;
  s.rep_ = std::make_shared<const Rep>(Rep{Code::System, std::move(text), Status(), err});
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

namespace {
// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t Utf8Len(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned min;
  unsigned cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t n = Utf8Len(text, i);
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
