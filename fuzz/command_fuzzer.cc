// Fuzzes the daemon's command-line decoder.
//
// Beyond "no crash, no sanitizer report", it checks one invariant: a line the
// decoder accepts is exactly one JSON value, an object or null. The decoder
// deliberately accepts three things a strict JSON parser refuses (invalid
// UTF-8 inside strings, unpaired surrogate escapes, numbers too large for a
// double), so the line is first neutralised by an independent scan that
// touches only those three things:
//  - every byte >= 0x80 becomes 'a' (legal inside a string, and still
//    illegal outside one, so a byte outside a string keeps the line invalid);
//  - a \uD800-\uDFFF escape inside a string becomes \u0041;
//  - a token outside strings that is a number by JSON's grammar becomes 0.
// None of these turns a structurally invalid line into a valid one, so the
// check stays sound: accepted => nlohmann accepts the neutralised line and
// its value is an object or null. Rejected lines must leave *out untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "daemon/internal/ipc/command.h"

namespace {

bool isJsonNumber(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string neutralise(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool inString = false;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      out += 'a';
      ++i;
      continue;
    }
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\' && i + 1 < in.size()) {
        if (in[i + 1] == 'u' && i + 5 < in.size()) {
          int unit = 0;
          bool hex = true;
          for (size_t k = i + 2; k < i + 6; ++k) {
            int h = hexValue(in[k]);
            if (h < 0) hex = false;
            unit = unit * 16 + (h < 0 ? 0 : h);
          }
          if (hex && unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\u0041";
            i += 6;
            continue;
          }
        }
        // Copy the escaped character with its backslash so an escaped quote
        // does not end the string.
        out += in[i];
        out += in[i + 1];
        i += 2;
        continue;
      }
      out += in[i];
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += in[i];
      ++i;
      continue;
    }
    if (isNumberChar(in[i])) {
      size_t j = i;
      while (j < in.size() && isNumberChar(in[j])) ++j;
      std::string_view token = in.substr(i, j - i);
      out += isJsonNumber(token) ? std::string_view("0") : token;
      i = j;
      continue;
    }
    out += in[i];
    ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  vorple::ipc::InboundCommand cmd;
  cmd.Cmd = "sentinel";
  cmd.Sensitivity = -7;
  cmd.Sound = "sentinel";
  cmd.Paused = true;
  bool ok = vorple::ipc::DecodeCommand(line, &cmd);
  if (!ok) {
    if (cmd.Cmd != "sentinel" || cmd.Sensitivity != -7 || cmd.Sound != "sentinel" || !cmd.Paused) {
      std::fprintf(stderr, "rejected line changed the command\n");
      std::abort();
    }
    return 0;
  }
  std::string plain = neutralise(line);
  if (!nlohmann::json::accept(plain)) {
    std::fprintf(stderr, "accepted a line that is not one JSON value: neutralised %s\n",
                 plain.c_str());
    std::abort();
  }
  nlohmann::json value = nlohmann::json::parse(plain);
  if (!value.is_object() && !value.is_null()) {
    std::fprintf(stderr, "accepted a value that is neither an object nor null\n");
    std::abort();
  }
  // Decoding is a pure function: the same line gives the same command.
  vorple::ipc::InboundCommand again;
  if (!vorple::ipc::DecodeCommand(line, &again) || again.Cmd != cmd.Cmd ||
      again.Sound != cmd.Sound || again.Paused != cmd.Paused ||
      !(again.Sensitivity == cmd.Sensitivity ||
        (again.Sensitivity != again.Sensitivity && cmd.Sensitivity != cmd.Sensitivity))) {
    std::fprintf(stderr, "second decode differs\n");
    std::abort();
  }
  return 0;
}
