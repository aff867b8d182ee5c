// The console text of numbers.
#include "app/wire/decimal_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(DecimalTextTest, Table) {
  // The neighbours 0.0001 and 1e-05, and 1e15 and 1e16, sit on either side of the two switches
  // between plain and scientific form.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.5, "0.5"},
      {1.0, "1.0"},
      {2.0, "2.0"},
      {1.2, "1.2"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.1 + 6 * 0.1, "0.7000000000000001"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {1234567.0, "1234567.0"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-05, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.25e20, "1.25e+20"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Comparing text rather than numbers lets NaN be checked, though it never equals itself, and
  // tells -0.0 from 0.0, which compare equal as doubles.
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(decimalText(value), want) << want;
  }
}

}  // namespace
