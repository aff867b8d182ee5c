// Numbers of the motion sensor hardware and of the frameworks the reader
// talks to: HID usages, report layouts, driver settings.
#ifndef QUIMBLE_MOTION_SENSOR_CONSTANTS_H_
#define QUIMBLE_MOTION_SENSOR_CONSTANTS_H_

#include <cstddef>
#include <cstdint>

namespace motion::sensor {

inline constexpr int64_t PageVendor = 0xFF00;  // accelerometer, gyroscope, ambient light
inline constexpr int64_t PageSensor = 0x20;    // HID sensor page (lid angle)
inline constexpr int64_t UsageAccel = 3;
inline constexpr int64_t UsageGyro = 9;
inline constexpr int64_t UsageALS = 4;
inline constexpr int64_t UsageLid = 0x8A;

inline constexpr intptr_t IMUReportLen = 22;  // exact
inline constexpr size_t IMUDataOffset = 6;
inline constexpr int IMUDecimation = 8;        // one report in 8 is kept
inline constexpr intptr_t ALSReportLen = 122;  // exact
inline constexpr intptr_t LidReportLen = 3;    // minimum
inline constexpr size_t ReportBufSize = 4096;
inline constexpr int32_t ReportIntervalUS = 1000;

inline constexpr uint32_t CFStringEncodingUTF8 = 0x08000100;
inline constexpr intptr_t CFNumberSInt32Type = 3;
inline constexpr intptr_t CFNumberSInt64Type = 4;

inline constexpr size_t SnapHeader = 8;
inline constexpr size_t ALSSize = SnapHeader + ALSReportLen;  // 130
inline constexpr size_t LidSize = SnapHeader + 4;             // 12

}  // namespace motion::sensor

#endif  // QUIMBLE_MOTION_SENSOR_CONSTANTS_H_
