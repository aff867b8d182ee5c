/*
 * Feeds hand-built byte arrays to the report decoders and checks the exact values that come back.
 * The snapshot test writes into a local block and reads back the payload, the counter and the
 * guard bytes behind it.
 */
#include "motion/sensor/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "motion/sensor/constants.h"
#include "motion/sensor/snapshot.h"

namespace motion::sensor {
namespace {

TEST(ReportTest, ParsesIMUAxesAsSignedLittleEndian) {
  uint8_t report[IMUReportLen];
  std::memset(report, 0xAA, sizeof report);  // unused bytes must not leak in
  // As little-endian words these are 0x00010000, 0xFFFF0000 and 0x00008000; the second is -65536
  // once read as signed.
  const uint8_t axes[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00};
  std::memcpy(report + IMUDataOffset, axes, sizeof axes);
  IMUSample s = ParseIMUReport(report);
  EXPECT_EQ(s.x, 65536);
  EXPECT_EQ(s.y, -65536);
  EXPECT_EQ(s.z, 32768);

  const uint8_t extremes[] = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF,
                              0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(report + IMUDataOffset, extremes, sizeof extremes);
  s = ParseIMUReport(report);
  EXPECT_EQ(s.x, INT32_MIN);
  EXPECT_EQ(s.y, INT32_MAX);
  EXPECT_EQ(s.z, -1);
}

TEST(ReportTest, ParsesLidAngle) {
  struct Case {
    std::vector<uint8_t> report;
    bool ok;
    float angle;
  } cases[] = {
      {{0x01, 0x2C, 0x01}, true, 300},
      {{0x01, 0xFF, 0xFF}, true, 511},  // only the low 9 bits count
      {{0x01, 0x00, 0x00, 0x99}, true, 0},
      {{0x02, 0x2C, 0x01}, false, 0},
      {{0x01, 0x2C}, false, 0},  // too short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.report));
    // No parsed angle is negative, so a success that left this unwritten would fail the comparison
    // below.
    float angle = -1;
    EXPECT_EQ(ParseLidAngle(c.report.data(), static_cast<intptr_t>(c.report.size()), &angle), c.ok);
    if (c.ok) {
      EXPECT_EQ(angle, c.angle);
    }
  }
}

TEST(SnapshotTest, WritesPayloadThenCounts) {
  // The counter at the start of the block is accessed as an atomic 32-bit integer, hence the
  // alignment.
  alignas(4) uint8_t block[LidSize + 4] = {};
  std::memset(block + LidSize, 0xEE, 4);  // guard bytes past the block
  Snapshot lid(block, LidSize);
  lid.WriteFloat32(300.0f);
  float stored;
  std::memcpy(&stored, block + SnapHeader, sizeof stored);
  EXPECT_EQ(stored, 300.0f);
  EXPECT_EQ(lid.counter(), 1u);

  // Write must cut this off at the end of the block: the fourth byte arrives, the guard stays 0xEE
  // and the counter still advances by one.
  const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7};  // longer than the room
  lid.Write(payload, sizeof payload);
  EXPECT_EQ(lid.counter(), 2u);
  EXPECT_EQ(block[SnapHeader + 3], 4);
  EXPECT_EQ(block[LidSize], 0xEE);
}

}  // namespace
}  // namespace motion::sensor
