/*
 * Derives each wait from the failure count and the planned restart times that earlier calls left
 * behind.
 */
#include "app/daemon_client/restart_backoff.h"

#include <algorithm>
#include <iterator>

int64_t RestartBackoff::plan(int64_t startedAtMs, int64_t diedAtMs) {
  if (diedAtMs - startedAtMs >= WindowMs) failures_ = 0;
  const int last = static_cast<int>(std::size(DelaysMs)) - 1;
  int64_t at = diedAtMs + DelaysMs[std::min(failures_, last)];
  ++failures_;
  if (static_cast<int>(restarts_.size()) == MaxPerWindow) {
    at = std::max(at, restarts_.front() + WindowMs);
    restarts_.pop_front();
  }
  // The capped time is stored, so later calls measure their minute from it.
  restarts_.push_back(at);
  return at - diedAtMs;
}
