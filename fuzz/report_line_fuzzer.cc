// Fuzzes the sensor stand-in's report-line parser. A parsed report must be
// well formed (bytes present, delay in range, a known device) and must read
// back the same from its canonical spelling; anything else only needs to
// come back without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "spu_standin/report_line.h"

using spu_standin::LineKind;
using spu_standin::ReportLine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  ReportLine report;
  if (spu_standin::ParseReportLine(line, &report) != LineKind::Report) return 0;

  int sensor = static_cast<int>(report.sensor);
  if (report.bytes.empty() || report.delayUs > 1000000000000ull || sensor < 0 ||
      sensor >= spu_standin::SensorCount) {
    std::fprintf(stderr, "parsed report out of range\n");
    std::abort();
  }

  static const char HexDigits[] = "0123456789abcdef";
  std::string canonical = std::to_string(report.delayUs) + " " + SensorName(report.sensor) + " ";
  for (uint8_t b : report.bytes) {
    canonical += HexDigits[b >> 4];
    canonical += HexDigits[b & 15];
  }
  ReportLine again;
  if (spu_standin::ParseReportLine(canonical, &again) != LineKind::Report ||
      again.delayUs != report.delayUs || again.sensor != report.sensor ||
      again.bytes != report.bytes) {
    std::fprintf(stderr, "canonical form does not read back: %s\n", canonical.c_str());
    std::abort();
  }
  return 0;
}
