#include "daemon/internal/listen/slap_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace vorple::listen {
namespace {

void expectSame(const SlapProfile& got, const SlapProfile& want) {
  EXPECT_EQ(got.peak, want.peak);
  EXPECT_EQ(got.lowShareMin, want.lowShareMin);
  EXPECT_EQ(got.lowShareMax, want.lowShareMax);
  EXPECT_EQ(got.highShareMin, want.highShareMin);
  EXPECT_EQ(got.highShareMax, want.highShareMax);
  EXPECT_EQ(got.decayDbMin, want.decayDbMin);
  EXPECT_EQ(got.decayDbMax, want.decayDbMax);
  EXPECT_EQ(got.attackDbMin, want.attackDbMin);
}

// A learnt profile comes back from its text bit for bit, so the detector
// judges alike before and after the app kept it.
TEST(ProfileTextTest, ReadsBackExactly) {
  const SlapProfile cases[] = {
      {0.42, 0.1, 0.3, 0.01, 0.2, -18.5, -6.25, 1.5},
      {1, 0, 1, 0, 1, 0, 0, 0},
      {0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e-9, 0.5, -60.000000000001, -1e-12, -3.75},
  };
  for (const SlapProfile& p : cases) {
    const std::string text = ProfileText(p);
    std::optional<SlapProfile> got = ParseProfile(text);
    ASSERT_TRUE(got.has_value()) << text;
    expectSame(*got, p);
  }
  EXPECT_EQ(ProfileText({0.5, 0, 1, 0, 1, -9, -3, 1}), "0.5 0 1 0 1 -9 -3 1");
}

// Whatever the stored setting holds, a text that is no profile is refused,
// never read in part.
TEST(ProfileTextTest, RefusesWhatIsNoProfile) {
  const char* cases[] = {
      "",
      "0.5 0 1 0 1 -9 -3",        // seven numbers
      "0.5 0 1 0 1 -9 -3 1 2",    // nine
      "0.5 0 1 0 1 -9 -3 1 ",     // trailing space
      " 0.5 0 1 0 1 -9 -3 1",     // leading space
      "0.5  0 1 0 1 -9 -3 1",     // two spaces
      "0.5,0,1,0,1,-9,-3,1",      // other separators
      "0,5 0 1 0 1 -9 -3 1",      // a decimal comma
      "0.5 0 1 0 1 -9 -3 x",      // not a number
      "0.5 0 1 0 1 -9 -3 1x",     // trailing junk
      "nan 0 1 0 1 -9 -3 1",      // not finite
      "0.5 0 1 0 1 inf -3 1",     // not finite
      "0.5 0 1 0 1 -9 -3 1e999",  // out of range
      "0 0 1 0 1 -9 -3 1",        // no peak
      "1.5 0 1 0 1 -9 -3 1",      // peak over full scale
      "0.5 0.6 0.4 0 1 -9 -3 1",  // low share range upside down
      "0.5 0 1.2 0 1 -9 -3 1",    // share over 1
      "0.5 0 1 -0.1 1 -9 -3 1",   // share under 0
      "0.5 0 1 0 1 -3 -9 1",      // decay range upside down
      "{\"peak\":0.5}",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseProfile(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vorple::listen
