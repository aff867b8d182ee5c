/*
 * Checks the unit conversion, the mount matrix and the parsing of device entry names, largely
 * through tables of inputs and expected results. Failed table checks print the input that caused
 * them.
 */
#include "motion/linux/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "motion/linux/attr.h"

namespace motion::linux_accel {
namespace {

// The 1e9 rows scale to about 6.6e13 counts, far past the 32-bit limits, so they exercise the
// clamps rather than the rounding.
TEST(GToCountsTest, OneGIsTheLaptopSensorsUnitAndExtremesAreHeld) {
  struct Case {
    double g;
    int32_t counts;
  } cases[] = {
      {1.0, 65536},
      {-0.5, -32768},
      {0.6, 39322},  // 39321.6 rounds to nearest
      {1e9, std::numeric_limits<int32_t>::max()},
      {-1e9, std::numeric_limits<int32_t>::min()},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GToCounts(c.g), c.counts) << c.g;
}

TEST(MountMatrixTest, ParsesTheKernelsFormAndRotates) {
  // The trailing line feed checks that surrounding whitespace is trimmed before the last cell is
  // read.
  std::optional<MountMatrix> m = ParseMountMatrix("0, 1, 0; -1, 0, 0; 0, 0, -1\n");
  ASSERT_TRUE(m);
  Vec3 out = m->Apply({1, 2, 3});
  // Row 0 picks y (2), row 1 negates x (-1) and row 2 negates z (-3).
  EXPECT_EQ(out, (Vec3{2, -1, -3}));
  EXPECT_FALSE(m->IsIdentity());

  std::optional<MountMatrix> bracketed = ParseMountMatrix("[1, 0, 0; 0, 1, 0; 0, 0, 1]");
  ASSERT_TRUE(bracketed);
  EXPECT_TRUE(bracketed->IsIdentity());

  // Fractions occur for sensors mounted at an angle.
  std::optional<MountMatrix> tilted =
      ParseMountMatrix("0.707, -0.707, 0; 0.707, 0.707, 0; 0, 0, 1");
  ASSERT_TRUE(tilted);
  // With x alone set to 1, output 1 is the first cell of row 1.
  EXPECT_NEAR(tilted->Apply({1, 0, 0})[1], 0.707, 1e-12);
}

TEST(MountMatrixTest, RejectsWhatIsNotNineNumbers) {
  // The cases cover too few and too many rows, too few and too many cells, a word in place of a
  // number, and "nan", which must not count as a number.
  for (const char* text : {"", "1, 0, 0; 0, 1, 0", "1, 0, 0; 0, 1, 0; 0, 0, 1; 0, 0, 0",
                           "1, 0; 0, 1, 0; 0, 0, 1", "1, 0, 0, 0; 0, 1, 0; 0, 0, 1",
                           "a, 0, 0; 0, 1, 0; 0, 0, 1", "1, 0, 0; 0, 1, 0; 0, 0, nan"}) {
    EXPECT_FALSE(ParseMountMatrix(text)) << text;
  }
}

// The last case has only digits after the prefix but exceeds the range of int.
TEST(EntryNumberTest, OnlyThePrefixFollowedByDigitsNamesADevice) {
  struct Case {
    std::string_view entry, prefix;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"iio:device0", "iio:device", 0},
      {"iio:device12", "iio:device", 12},
      {"event7", "event", 7},
      {"event", "event", std::nullopt},
      {"event7a", "event", std::nullopt},
      {"trigger0", "iio:device", std::nullopt},
      {"mouse0", "event", std::nullopt},
      {"event-1", "event", std::nullopt},
      {"event99999999999", "event", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryNumber(c.entry, c.prefix), c.want) << c.entry;
  }
}

}  // namespace
}  // namespace motion::linux_accel
