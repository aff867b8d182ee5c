/*
 * Turns one text line into a delay, a sensor and its bytes. ParseReportLine takes tokens off the
 * front of the line one by one, collects the values in locals, and fills the caller's struct only
 * after the last check has passed.
 */
#include "spu_standin/report_line.h"

namespace spu_standin {
namespace {

constexpr uint64_t MaxDelayUs = 1000000000000ull;  // keeps time arithmetic far from overflow

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts the next token off the front of rest. An empty result means that only whitespace was left.
std::string_view nextToken(std::string_view* rest) {
  size_t i = 0;
  while (i < rest->size() && isSpace((*rest)[i])) ++i;
  size_t j = i;
  while (j < rest->size() && !isSpace((*rest)[j])) ++j;
  std::string_view token = rest->substr(i, j - i);
  rest->remove_prefix(j);
  return token;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* SensorName(Sensor sensor) {
  switch (sensor) {
    case Sensor::Accel:
      return "accel";
    case Sensor::Gyro:
      return "gyro";
    case Sensor::ALS:
      return "als";
    case Sensor::Lid:
      return "lid";
  }
  return "?";
}

// Compares against SensorName for each enum value, so the spellings are kept in one place.
bool SensorFromName(std::string_view name, Sensor* out) {
  for (int k = 0; k < SensorCount; ++k) {
    Sensor s = static_cast<Sensor>(k);
    if (name == SensorName(s)) {
      *out = s;
      return true;
    }
  }
  return false;
}

LineKind ParseReportLine(std::string_view line, ReportLine* out) {
  std::string_view rest = line;
  std::string_view delay = nextToken(&rest);
  if (delay.empty() || delay.front() == '#') return LineKind::Blank;

  uint64_t delayUs = 0;
  for (char c : delay) {
    if (c < '0' || c > '9') return LineKind::Malformed;
    delayUs = delayUs * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit rules out wrap-around: the value is at most 10^12 before a step,
    // so a step gives at most 10^13 + 9.
    if (delayUs > MaxDelayUs) return LineKind::Malformed;
  }

  Sensor sensor;
  if (!SensorFromName(nextToken(&rest), &sensor)) return LineKind::Malformed;

  std::vector<uint8_t> bytes;
  for (std::string_view token = nextToken(&rest); !token.empty(); token = nextToken(&rest)) {
    // A digit pair may not straddle two tokens: "0012" and "00 12" are equal, "0 012" is refused.
    if (token.size() % 2 != 0) return LineKind::Malformed;
    for (size_t i = 0; i < token.size(); i += 2) {
      int hi = hexValue(token[i]);
      int lo = hexValue(token[i + 1]);
      if (hi < 0 || lo < 0) return LineKind::Malformed;
      bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
  }
  if (bytes.empty()) return LineKind::Malformed;

  out->delayUs = delayUs;
  out->sensor = sensor;
  out->bytes = std::move(bytes);
  return LineKind::Report;
}

}  // namespace spu_standin
