// Decoding of the motion sensors' HID input reports. Pure functions, any
// thread.
#ifndef QUIMBLE_MOTION_SENSOR_REPORT_H_
#define QUIMBLE_MOTION_SENSOR_REPORT_H_

#include <cstdint>

namespace motion::sensor {

struct IMUSample {
  int32_t x, y, z;
};

// The three axes of an accelerometer or gyroscope report of IMUReportLen
// bytes: signed 32-bit little-endian values at bytes 6, 10 and 14.
IMUSample ParseIMUReport(const uint8_t* report);

// The lid angle of a lid report: when the report has at least LidReportLen
// bytes and starts with 1, stores the low 9 bits of the little-endian 16-bit
// value in bytes 1-2 (0 to 511) in *angle and returns true.
bool ParseLidAngle(const uint8_t* report, intptr_t length, float* angle);

}  // namespace motion::sensor

#endif  // QUIMBLE_MOTION_SENSOR_REPORT_H_
