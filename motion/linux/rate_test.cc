#include "motion/linux/rate.h"

#include <gtest/gtest.h>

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

TEST(RateTest, PollsAt125OrTheSlowerDevicesOwnRate) {
  EXPECT_EQ(PollRateHz(std::nullopt), 125);
  EXPECT_EQ(PollRateHz(400.0), 125);
  EXPECT_EQ(PollRateHz(50.0), 50);
  EXPECT_EQ(PollRateHz(0.0), 125);  // "0" means the device does not say
}

}  // namespace
}  // namespace motion::linux_accel
