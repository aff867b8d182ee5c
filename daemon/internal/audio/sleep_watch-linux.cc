// logind announces sleep with PrepareForSleep(true) on the system bus, and
// wake with PrepareForSleep(false). A "delay" inhibitor lock, a file
// descriptor that logind hands out, makes logind wait (a few seconds at
// most) for the lock's holder to close it before the machine sleeps: the
// watcher closes it once the output is stopped, and takes a new one after
// wake. The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, or the standard
// system bus.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "daemon/internal/audio/sleep_watch.h"

namespace vorple::audio {
namespace {

constexpr char Login1[] = "org.freedesktop.login1";
constexpr char Login1Path[] = "/org/freedesktop/login1";
constexpr char Login1Manager[] = "org.freedesktop.login1.Manager";

struct Watch {
  sd_bus* bus = nullptr;
  SleepHandlers handlers;
  int inhibitor = -1;
};

// Asks logind to hold sleep until this process is ready for it. Without a
// lock (logind refuses, or is not there) sleep is still followed, only not
// waited for.
void takeInhibitor(Watch* w) {
  if (w->inhibitor >= 0) return;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(w->bus, Login1, Login1Path, Login1Manager, "Inhibit", &error, &reply,
                             "ssss", "sleep", "Quimble", "Stopping the sound output", "delay");
  if (r < 0) {
    base::Log(std::string("audio: no sleep inhibitor: ") +
              (error.message != nullptr ? error.message : std::strerror(-r)));
  } else {
    int fd = -1;
    if (sd_bus_message_read(reply, "h", &fd) >= 0) {
      // The message owns its descriptor; keep a copy past it.
      w->inhibitor = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
}

void releaseInhibitor(Watch* w) {
  if (w->inhibitor < 0) return;
  close(w->inhibitor);
  w->inhibitor = -1;
}

int onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* w = static_cast<Watch*>(userdata);
  int start = 0;
  if (sd_bus_message_read(m, "b", &start) < 0) return 0;
  if (start) {
    w->handlers.beforeSleep();
    releaseInhibitor(w);
  } else {
    w->handlers.afterWake();
    takeInhibitor(w);
  }
  return 0;
}

void run(Watch* w) {
  takeInhibitor(w);
  for (;;) {
    int r = sd_bus_process(w->bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    if (sd_bus_wait(w->bus, UINT64_MAX) < 0 && errno != EINTR) break;
  }
  base::Log("audio: the system bus went away; no longer following system sleep");
  releaseInhibitor(w);
}

}  // namespace

base::Status WatchSystemSleep(SleepHandlers handlers) {
  auto* w = new Watch;  // the thread's for good
  w->handlers = handlers;
  int r = sd_bus_open_system(&w->bus);
  if (r >= 0) {
    r = sd_bus_match_signal(w->bus, nullptr, Login1, Login1Path, Login1Manager, "PrepareForSleep",
                            onPrepareForSleep, w);
  }
  if (r < 0) {
    sd_bus_unref(w->bus);
    delete w;
    return base::Status::Error(base::Code::Unavailable,
                               std::string("watching system sleep: ") + std::strerror(-r));
  }
  try {
    std::thread(run, w).detach();
  } catch (const std::system_error& e) {
    sd_bus_unref(w->bus);
    delete w;
    return base::Status::Error(base::Code::Unavailable,
                               std::string("watching system sleep: ") + e.what());
  }
  return {};
}

}  // namespace vorple::audio
