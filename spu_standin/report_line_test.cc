/*
 * Runs ParseReportLine over tables of lines, one of valid reports and one of lines that carry
 * nothing or are refused. The valid ones mix tabs, upper and lower case, digit groups of different
 * lengths, a trailing carriage return and the largest delay accepted.
 */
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
      {"0 accel 00 00 01 00", 0, Sensor::Accel, {0x00, 0x00, 0x01, 0x00}},
      {"1000 lid 012C01", 1000, Sensor::Lid, {0x01, 0x2C, 0x01}},
      {"  7\tgyro ff Ab 0012\r", 7, Sensor::Gyro, {0xFF, 0xAB, 0x00, 0x12}},
      {"1000000000000 als 01", 1000000000000ull, Sensor::ALS, {0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportLine r;
    EXPECT_EQ(ParseReportLine(c.line, &r), LineKind::Report);
    EXPECT_EQ(r.delayUs, c.delay);
    EXPECT_EQ(r.sensor, c.sensor);
    EXPECT_EQ(r.bytes, c.bytes);
  }
}

// The last case passes its length, 11, so that the closing NUL is part of the string. NUL does not
// count as whitespace, so it joins the final token, which becomes three characters long and fails
// the even-length check.
TEST(ReportLineTest, SkipsBlankAndRejectsMalformed) {
  struct Case {
    std::string line;
    LineKind want;
  } cases[] = {
      {"", LineKind::Blank},
      {"   \r", LineKind::Blank},
      {"# comment 0 accel 00", LineKind::Blank},
      {"  #0 accel 00", LineKind::Blank},
      {"0 accel", LineKind::Malformed},                 // no bytes
      {"0 compass 00", LineKind::Malformed},            // unknown device
      {"-1 accel 00", LineKind::Malformed},             // negative delay
      {"1e3 accel 00", LineKind::Malformed},            // not a decimal
      {"1000000000001 accel 00", LineKind::Malformed},  // absurd delay
      {"99999999999999999999999 accel 00", LineKind::Malformed},
      {"0 accel 0 0", LineKind::Malformed},  // odd digit groups
      {"0 accel 0g", LineKind::Malformed},
      {"0 ACCEL 00", LineKind::Malformed},
      {std::string("0 accel 00\0", 11), LineKind::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportLine r;
    // A value other than the default 0, so that a write to the struct on a refused line would be
    // noticed.
    r.delayUs = 42;
    EXPECT_EQ(ParseReportLine(c.line, &r), c.want);
    EXPECT_EQ(r.delayUs, 42u);  // untouched unless a report was parsed
  }
}

}  // namespace
}  // namespace spu_standin
