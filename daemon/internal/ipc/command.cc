#include "daemon/internal/ipc/command.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/utf8.h"

namespace vorple::ipc {
namespace {

using Json = nlohmann::json;

// The application's encoder may hand us anything a JSON writer produces, and
// a command should not be lost for reasons the other side cannot see. So
// before the strict parser runs, three things it would reject although they
// are harmless are rewritten into text it accepts with the same meaning:
//  - invalid UTF-8 inside strings becomes U+FFFD, one replacement per bad byte;
//  - an unpaired surrogate escape (\ud800 alone) becomes \ufffd;
//  - a number too large for a double becomes "[]" padded with blanks. An
//    array is the wrong type for every field, so such a number still spoils
//    the line under a known key, but is skipped like any value elsewhere.
// Two things the parser would let through are refused here: a leading
// byte-order mark, which it skips but which is not JSON whitespace, and a NUL
// byte outside strings, which it takes for the end of input and so would
// accept whatever garbage follows.
constexpr std::string_view Replacement = "\xEF\xBF\xBD";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of "\uXXXX" at text[i], or -1.
int escapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(text[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// Whether text is a number by JSON's grammar.
bool isJsonNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size()) return false;
  if (t[i] == '0') {
    ++i;
  } else if (isDigit(t[i])) {
    while (i < t.size() && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (i >= t.size() || !isDigit(t[i])) return false;
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !isDigit(t[i])) return false;
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  return i == t.size();
}

// The daemon never changes its locale, so strtod reads '.' as the decimal
// point, as JSON does.
bool overflowsDouble(std::string_view number) {
  std::string copy(number);  // strtod needs a terminator
  double value = std::strtod(copy.c_str(), nullptr);
  return std::isinf(value);
}

bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Returns false for a line that cannot be valid whatever the parser says.
bool normalize(std::string_view line, std::string* out) {
  if (line.substr(0, 3) == "\xEF\xBB\xBF") return false;
  out->clear();
  out->reserve(line.size());
  bool in_string = false;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
        out->push_back(c);
        ++i;
      } else if (c == '\0') {
        return false;
      } else if (isDigit(c) || c == '-') {
        size_t end = i;
        while (end < line.size() && isNumberChar(line[end])) ++end;
        std::string_view run = line.substr(i, end - i);
        if (run.size() >= 2 && isJsonNumber(run) && overflowsDouble(run)) {
          out->append("[]");
          out->append(run.size() - 2, ' ');
        } else {
          out->append(run);
        }
        i = end;
      } else {
        out->push_back(c);
        ++i;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
      out->push_back(c);
      ++i;
    } else if (c == '\\') {
      int unit = escapedUnit(line, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        int low = escapedUnit(line, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out->append(line.substr(i, 12));
          i += 12;
        } else {
          out->append("\\ufffd");
          i += 6;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out->append("\\ufffd");
        i += 6;
      } else {
        // Any other escape, valid or not, is the parser's to judge; copying
        // two bytes keeps an escaped quote from ending the string here.
        out->append(line.substr(i, 2));
        i += 2;
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out->push_back(c);
      ++i;
    } else if (size_t n = base::Utf8SequenceLength(line, i); n > 0) {
      out->append(line.substr(i, n));
      i += n;
    } else {
      out->append(Replacement);
      ++i;
    }
  }
  return true;
}

// What a key at the top level stands for.
struct Target {
  bool IsCmd = false;
  std::optional<protocol::setting::Id> Setting;  // else, when not IsCmd, nothing
};

// Our key names differ in more than case, so a key can match at most one
// and "exact match first, then case-insensitive" picks the same one either
// way; what remains is that every key spelling of a field assigns to it, in
// document order, and the last one wins.
Target matchKey(const std::string& key) {
  std::string folded;
  folded.reserve(key.size());
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') {
      folded.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (key.compare(i, 2, "\xC5\xBF") == 0) {  // LATIN SMALL LETTER LONG S
      folded.push_back('s');
      i += 1;
    } else {
      folded.push_back(c);
    }
  }
  if (folded == protocol::CmdKey) return {true, std::nullopt};
  return {false, protocol::SettingOfWireKey(folded)};
}

// Receives the parser's events and fills the command. Returning false stops
// the parse and makes the line invalid.
class CommandSax {
 public:
  explicit CommandSax(InboundCommand* cmd) : cmd_(cmd) {}

  // A null leaves its field as it is, and is a valid top-level value.
  bool null() { return true; }
  bool boolean(bool value) { return take(value); }
  bool number_integer(Json::number_integer_t value) {
    return takeNumber(static_cast<double>(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return takeNumber(static_cast<double>(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return takeNumber(value); }
  bool string(Json::string_t& value) {
    if (depth_ == 0 || !atField() || !target_.IsCmd) return take(std::move(value));
    cmd_->Cmd = std::move(value);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }  // never produced by text JSON
  bool start_object(std::size_t) { return openContainer(/*is_object=*/true); }
  bool end_object() { return closeContainer(); }
  bool start_array(std::size_t) { return openContainer(/*is_object=*/false); }
  bool end_array() { return closeContainer(); }
  bool key(Json::string_t& key) {
    if (depth_ == 1) target_ = matchKey(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Whether the value now arriving belongs to one of our fields.
  bool atField() const { return depth_ == 1 && (target_.IsCmd || target_.Setting); }

  bool takeNumber(double value) { return take(value); }

  // A scalar: invalid at the top level, skipped under an unknown key, stored
  // in the setting's field when its type is the field's, else invalid.
  template <typename T>
  bool take(T value) {
    if (depth_ == 0) return false;
    if (!atField()) return true;
    if (target_.IsCmd) return false;  // "cmd" takes only a string
    return std::visit(
        [&](auto member) {
          auto& field = cmd_->*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, T>) {
            field = std::move(value);
            return true;
          } else {
            return false;
          }
        },
        InboundFields[*target_.Setting].Member);
  }
  bool openContainer(bool is_object) {
    if (depth_ == 0 && !is_object) return false;
    if (atField()) return false;  // no field takes an object or array
    ++depth_;
    return true;
  }
  bool closeContainer() {
    --depth_;
    return true;
  }

  InboundCommand* cmd_;
  int depth_ = 0;
  Target target_;
};

}  // namespace

bool DecodeCommand(std::string_view line, InboundCommand* out) {
  std::string text;
  if (!normalize(line, &text)) return false;
  InboundCommand cmd;
  CommandSax sax(&cmd);
  // strict: the value must be followed by nothing but whitespace.
  if (!Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json,
                       /*strict=*/true, /*ignore_comments=*/false)) {
    return false;
  }
  *out = std::move(cmd);
  return true;
}

}  // namespace vorple::ipc
