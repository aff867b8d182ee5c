// When the daemon is started again: the backoff steps and the cap of three
// restarts a minute.
#include "app/daemon_client/restart_backoff.h"

#include <gtest/gtest.h>

namespace {

TEST(RestartBackoffTest, DelaysFollowTheStepsAndTheCap) {
  struct Death {
    int64_t startedAt;  // ms
    int64_t diedAt;
    int64_t delay;  // expected
  };
  struct Case {
    const char* name;
    std::vector<Death> deaths;
  };
  const Case cases[] = {
      // Dies at once every time: 1 s, 2 s, 4 s, then the fourth waits for the
      // first restart (at 1 s) to be a minute old.
      {"crash loop", {{0, 0, 1000}, {1000, 1000, 2000}, {3000, 3000, 4000}, {7000, 7000, 54000}}},
      // Runs for a while each time, but less than a minute: the steps go on
      // and stay at 4 s.
      {"dies after seconds",
       {{0, 10000, 1000}, {11000, 31000, 2000}, {33000, 53000, 4000}, {57000, 77000, 4000}}},
      // A daemon that ran a full minute starts the count again.
      {"stable in between", {{0, 100, 1000}, {1100, 1200, 2000}, {3200, 70000, 1000}}},
  };
  for (const Case& c : cases) {
    RestartBackoff backoff;
    for (size_t i = 0; i < c.deaths.size(); ++i) {
      const Death& d = c.deaths[i];
      EXPECT_EQ(backoff.plan(d.startedAt, d.diedAt), d.delay) << c.name << ", death " << i;
    }
  }
}

TEST(RestartBackoffTest, NoMinuteEverHoldsMoreThanThreeRestarts) {
  RestartBackoff backoff;
  std::vector<int64_t> restarts;
  int64_t now = 0;
  for (int i = 0; i < 40; ++i) {
    // Each new daemon dies 500 ms after it starts.
    const int64_t restartAt = now + backoff.plan(now - 500, now);
    restarts.push_back(restartAt);
    now = restartAt + 500;
  }
  for (size_t i = 3; i < restarts.size(); ++i) {
    EXPECT_GE(restarts[i] - restarts[i - 3], RestartBackoff::WindowMs) << "restart " << i;
  }
  // Nor does it ever give up: once a minute at the latest it tries again,
  // so a cause that has gone (a sound server that got its sink) is seen.
  for (size_t i = 1; i < restarts.size(); ++i) {
    EXPECT_LE(restarts[i] - restarts[i - 1], RestartBackoff::WindowMs) << "restart " << i;
  }
}

}  // namespace
