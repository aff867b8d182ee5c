// RestartBackoff: when to start the daemon again after it died. The first
// restart waits 1 s, the next 2 s, then 4 s for every one after; a daemon
// that ran for a full minute before it died starts the count again. However
// the delays add up, no more than three restarts fall within any minute: a
// fourth waits until the oldest of the three is a minute old.
//
// Plain value type; one owner thread.
#ifndef QUIMBLE_APP_DAEMON_CLIENT_RESTART_BACKOFF_H_
#define QUIMBLE_APP_DAEMON_CLIENT_RESTART_BACKOFF_H_

#include <cstdint>
#include <deque>

class RestartBackoff {
 public:
  static constexpr int64_t DelaysMs[] = {1000, 2000, 4000};
  static constexpr int64_t WindowMs = 60000;
  static constexpr int MaxPerWindow = 3;

  // Plans the restart of a daemon started at `startedAtMs` that died (or
  // could not be started) at `diedAtMs`, both on one monotonic clock, and
  // returns how long to wait from `diedAtMs`.
  int64_t plan(int64_t startedAtMs, int64_t diedAtMs);

 private:
  int failures_ = 0;
  std::deque<int64_t> restarts_;  // planned times of the latest restarts
};

#endif  // QUIMBLE_APP_DAEMON_CLIENT_RESTART_BACKOFF_H_
