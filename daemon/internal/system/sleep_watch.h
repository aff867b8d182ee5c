// SleepWatch: follows the system's sleep and wake announcements, so the
// audio output can stop before the machine sleeps and come back after it
// wakes.
//
// On Linux it listens to logind's PrepareForSleep signal on the system bus
// and holds a "delay" sleep inhibitor, which logind keeps the machine awake
// for until the output has stopped (sleep_watch-linux.cc). On macOS it
// registers for the system's power notifications (sleep_watch-darwin.cc).
//
// WatchSystemSleep is called once, from the thread that runs the player's
// Init. The callbacks run on the watcher's own thread, one at a time.
#ifndef QUIMBLE_DAEMON_INTERNAL_SYSTEM_SLEEP_WATCH_H_
#define QUIMBLE_DAEMON_INTERNAL_SYSTEM_SLEEP_WATCH_H_

#include "base/status.h"

namespace vorple::system {

struct SleepHandlers {
  void (*beforeSleep)() = nullptr;  // returns once the output is stopped
  void (*afterWake)() = nullptr;
};

// Starts a thread that calls `handlers.beforeSleep` when the system
// announces sleep and `handlers.afterWake` when it has woken. The thread
// blocks until the system has something to say; it never polls. Unavailable
// when the system's notification service cannot be reached; the caller goes
// on without it.
base::Status WatchSystemSleep(SleepHandlers handlers);

}  // namespace vorple::system

#endif  // QUIMBLE_DAEMON_INTERNAL_SYSTEM_SLEEP_WATCH_H_
