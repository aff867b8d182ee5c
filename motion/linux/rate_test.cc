#include "motion/linux/rate.h"

#include <gtest/gtest.h>

#include <limits>

namespace motion::linux_accel {
namespace {

TEST(RateTest, PicksTheOfferedRateClosestTo125) {
  struct Case {
    const char* available;
    std::optional<double> want;
  } cases[] = {
      {"12.5 25 50 100 200 400", 100},  // 25 away beats 75 away
      {"10 50 200 250", 200},           // 75 away each side: the faster one
      {"1.5625 3.125 6.25 12.5 25 50", 50},
      {"125.000000", 125},
      {"[1 1 1000]", 125},  // a range, as min step max
      {"[0.5 0.5 20]", 20},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"fast slow", std::nullopt},
      {"[1 0 10]", std::nullopt},  // a zero step offers nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClosestToTarget(ParseAvailableRates(c.available)), c.want) << c.available;
  }
}

TEST(RateTest, PollsAt125OrTheSlowerDevicesOwnRateWithinOneTo125) {
  struct Case {
    std::optional<double> device;
    double want;
  } cases[] = {
      {std::nullopt, 125},
      {400.0, 125},
      {50.0, 50},
      {0.0, 125},  // "0" means the device does not say
      {1.0, 1},
      {0.5, 1},
      {1e-10, 1},  // would make a period past any clock
      {-3.0, 125},
      {1e300, 125},
      {std::numeric_limits<double>::infinity(), 125},
      {std::numeric_limits<double>::quiet_NaN(), 125},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PollRateHz(c.device), c.want) << c.device.value_or(-1);
  }
}

}  // namespace
}  // namespace motion::linux_accel
