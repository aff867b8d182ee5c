/*
 * Assembles report bytes into integers by shifting, so neither the host's byte order nor the
 * buffer's alignment matters.
 */
#include "motion/sensor/report.h"

#include "motion/sensor/constants.h"

namespace motion::sensor {
namespace {

int32_t le32(const uint8_t* p) {
  // Widening before the shift keeps a top byte of 0x80 or more out of int's sign bit.
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}

}  // namespace

IMUSample ParseIMUReport(const uint8_t* report) {
  const uint8_t* axes = report + IMUDataOffset;
  return {le32(axes), le32(axes + 4), le32(axes + 8)};
}

bool ParseLidAngle(const uint8_t* report, intptr_t length, float* angle) {
  if (length < LidReportLen || report[0] != 1) return false;
  unsigned raw = unsigned{report[1]} | unsigned{report[2]} << 8;
  *angle = static_cast<float>(raw & 0x1FF);
  return true;
}

}  // namespace motion::sensor
