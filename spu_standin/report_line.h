// The sensor stand-in's report-stream line format, one input report a line:
//
//   <delay_us> <device> <hex bytes>
//
// delay_us is a decimal wait (microseconds, at most 10^12) after the previous
// report; device is accel, gyro, als or lid; the bytes are hex digit pairs,
// optionally separated by spaces ("0000010000" or "00 00 01 00 00"). Blank
// lines and lines whose first non-blank character is '#' carry nothing.
//
// ParseReportLine is pure and thread-safe; it accepts any byte string.
#ifndef QUIMBLE_SPU_STANDIN_REPORT_LINE_H_
#define QUIMBLE_SPU_STANDIN_REPORT_LINE_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace spu_standin {

enum class Sensor { Accel = 0, Gyro = 1, ALS = 2, Lid = 3 };
inline constexpr int SensorCount = 4;

// "accel", "gyro", "als", "lid".
const char* SensorName(Sensor sensor);
// Inverse of SensorName; false for any other text.
bool SensorFromName(std::string_view name, Sensor* out);

struct ReportLine {
  uint64_t delayUs = 0;
  Sensor sensor = Sensor::Accel;
  std::vector<uint8_t> bytes;  // never empty for a report
};

enum class LineKind { Report, Blank, Malformed };

// Parses one line (without its line feed; a trailing carriage return is
// tolerated). *out is filled only for Report.
LineKind ParseReportLine(std::string_view line, ReportLine* out);

}  // namespace spu_standin

#endif  // QUIMBLE_SPU_STANDIN_REPORT_LINE_H_
