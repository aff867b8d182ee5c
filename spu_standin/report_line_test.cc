#include "spu_standin/report_line.h"

#include <gtest/gtest.h>

#include <string>

namespace spu_standin {
namespace {

TEST(ReportLineTest, ParsesReports) {
  struct Case {
    std::string line;
    uint64_t delay;
    Sensor sensor;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0 accel 00 00 01 00", 0, Sensor::kAccel, {0x00, 0x00, 0x01, 0x00}},
      {"1000 lid 012C01", 1000, Sensor::kLid, {0x01, 0x2C, 0x01}},
      {"  7\tgyro ff Ab 0012\r", 7, Sensor::kGyro, {0xFF, 0xAB, 0x00, 0x12}},
      {"1000000000000 als 01", 1000000000000ull, Sensor::kALS, {0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportLine r;
    ASSERT_EQ(ParseReportLine(c.line, &r), LineKind::kReport);
    EXPECT_EQ(r.delayUs, c.delay);
    EXPECT_EQ(r.sensor, c.sensor);
    EXPECT_EQ(r.bytes, c.bytes);
  }
}

TEST(ReportLineTest, SkipsBlankAndRejectsMalformed) {
  struct Case {
    std::string line;
    LineKind want;
  } cases[] = {
      {"", LineKind::kBlank},
      {"   \r", LineKind::kBlank},
      {"# comment 0 accel 00", LineKind::kBlank},
      {"  #0 accel 00", LineKind::kBlank},
      {"0 accel", LineKind::kMalformed},                 // no bytes
      {"0 compass 00", LineKind::kMalformed},            // unknown device
      {"-1 accel 00", LineKind::kMalformed},             // negative delay
      {"1e3 accel 00", LineKind::kMalformed},            // not a decimal
      {"1000000000001 accel 00", LineKind::kMalformed},  // absurd delay
      {"99999999999999999999999 accel 00", LineKind::kMalformed},
      {"0 accel 0 0", LineKind::kMalformed},  // odd digit groups
      {"0 accel 0g", LineKind::kMalformed},
      {"0 ACCEL 00", LineKind::kMalformed},
      {std::string("0 accel 00\0", 11), LineKind::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportLine r;
    r.delayUs = 42;
    EXPECT_EQ(ParseReportLine(c.line, &r), c.want);
    EXPECT_EQ(r.delayUs, 42u);  // untouched unless a report was parsed
  }
}

}  // namespace
}  // namespace spu_standin
