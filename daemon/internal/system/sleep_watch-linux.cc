// logind announces sleep with PrepareForSleep(true) on the system bus, and
// wake with PrepareForSleep(false). A "delay" inhibitor lock, a file
// descriptor that logind hands out, makes logind wait (a few seconds at
// most) for the lock's holder to close it before the machine sleeps: the
// watcher closes it once the output is stopped, and takes a new one after
// wake. The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, or the standard
// system bus.
//
// Any connection on the system bus may send this process a signal that
// looks like logind's, addressed to it alone. Only one from the connection
// that owns logind's name right now counts; the owner is asked for at the
// start and followed through the bus's NameOwnerChanged. A bus that goes
// away is connected to again, after a pause that grows from 0.5 s to 10 s;
// if it went while the system was announced asleep, the output is let go
// at once, as no wake would ever be heard of.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "daemon/internal/system/sleep_watch.h"

namespace vorple::system {
namespace {

constexpr char Login1[] = "org.freedesktop.login1";
constexpr char Login1Path[] = "/org/freedesktop/login1";
constexpr char Login1Manager[] = "org.freedesktop.login1.Manager";
constexpr char Bus[] = "org.freedesktop.DBus";
constexpr char BusPath[] = "/org/freedesktop/DBus";
constexpr auto RetryFirst = std::chrono::milliseconds(500);
constexpr auto RetryMax = std::chrono::milliseconds(10000);

struct Watch {
  sd_bus* bus = nullptr;
  SleepHandlers handlers;
  int inhibitor = -1;
  std::string owner;    // logind's unique name on the bus; empty while none
  bool asleep = false;  // between beforeSleep and afterWake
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

// Whether `m` was sent by the connection named `sender`. The bus stamps
// each message's sender with the sending connection's unique name, which
// no other connection can use.
bool sentBy(sd_bus_message* m, const std::string& sender) {
  const char* from = sd_bus_message_get_sender(m);
  return !sender.empty() && from != nullptr && sender == from;
}

void wake(Watch* w) {
  if (!w->asleep) return;
  w->asleep = false;
  w->handlers.afterWake();
}

int onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* w = static_cast<Watch*>(userdata);
  if (!sentBy(m, w->owner)) return 0;
  int start = 0;
  if (sd_bus_message_read(m, "b", &start) < 0) return 0;
  if (start) {
    w->asleep = true;
    w->handlers.beforeSleep();
    releaseInhibitor(w);
  } else {
    wake(w);
    takeInhibitor(w);
  }
  return 0;
}

// logind started, stopped or was replaced. A lock from the old one means
// nothing to the new one, and a sleep the old one announced will never be
// followed by its wake.
int onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* w = static_cast<Watch*>(userdata);
  if (!sentBy(m, Bus)) return 0;
  const char *name = nullptr, *from = nullptr, *to = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0 || std::strcmp(name, Login1) != 0) {
    return 0;
  }
  w->owner = to;
  releaseInhibitor(w);
  wake(w);
  if (!w->owner.empty()) takeInhibitor(w);
  return 0;
}

void readOwner(Watch* w) {
  sd_bus_message* reply = nullptr;
  const char* owner = nullptr;
  w->owner.clear();
  if (sd_bus_call_method(w->bus, Bus, BusPath, Bus, "GetNameOwner", nullptr, &reply, "s", Login1) >=
          0 &&
      sd_bus_message_read(reply, "s", &owner) >= 0) {
    w->owner = owner;
  }
  sd_bus_message_unref(reply);
}

// Opens the bus and subscribes: the owner's changes first, so no change
// between reading the owner and subscribing is missed.
int connect(Watch* w) {
  int r = sd_bus_open_system(&w->bus);
  if (r >= 0) {
    r = sd_bus_match_signal(w->bus, nullptr, Bus, BusPath, Bus, "NameOwnerChanged",
                            onNameOwnerChanged, w);
  }
  if (r >= 0) {
    r = sd_bus_match_signal(w->bus, nullptr, Login1, Login1Path, Login1Manager, "PrepareForSleep",
                            onPrepareForSleep, w);
  }
  if (r < 0) {
    w->bus = sd_bus_flush_close_unref(w->bus);
    return r;
  }
  readOwner(w);
  return 0;
}

// Serves the bus until it goes away.
void serve(Watch* w) {
  takeInhibitor(w);
  for (;;) {
    int r = sd_bus_process(w->bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    if (sd_bus_wait(w->bus, UINT64_MAX) < 0 && errno != EINTR) break;
  }
  w->bus = sd_bus_flush_close_unref(w->bus);
  releaseInhibitor(w);
  w->owner.clear();
  wake(w);
}

void run(Watch* w) {
  for (;;) {
    serve(w);
    base::Log("audio: the system bus went away; connecting again");
    auto pause = RetryFirst;
    while (connect(w) < 0) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, RetryMax);
    }
    base::Log("audio: following system sleep again");
  }
}

}  // namespace

base::Status WatchSystemSleep(SleepHandlers handlers) {
  auto* w = new Watch;  // the thread's for good
  w->handlers = handlers;
  if (int r = connect(w); r < 0) {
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

}  // namespace vorple::system
