// macOS announces sleep through the root power domain's notifications:
// kIOMessageSystemWillSleep must be acknowledged with IOAllowPowerChange, and
// the system waits (up to 30 s) for that, which is when the output has
// stopped. kIOMessageCanSystemSleep asks whether idle sleep may go ahead; it
// always may. kIOMessageSystemHasPoweredOn follows the wake.
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOMessage.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

#include <string>
#include <system_error>
#include <thread>

#include "daemon/internal/system/sleep_watch.h"

namespace vorple::system {
namespace {

struct Watch {
  SleepHandlers handlers;
  io_connect_t rootPort = MACH_PORT_NULL;
  IONotificationPortRef notifyPort = nullptr;
  io_object_t notifier = MACH_PORT_NULL;
};

void onPower(void* refcon, io_service_t, natural_t type, void* argument) {
  auto* w = static_cast<Watch*>(refcon);
  switch (type) {
    case kIOMessageCanSystemSleep:
      IOAllowPowerChange(w->rootPort, reinterpret_cast<long>(argument));
      break;
    case kIOMessageSystemWillSleep:
      w->handlers.beforeSleep();
      IOAllowPowerChange(w->rootPort, reinterpret_cast<long>(argument));
      break;
    case kIOMessageSystemHasPoweredOn:
      w->handlers.afterWake();
      break;
    default:
      break;
  }
}

}  // namespace

base::Status WatchSystemSleep(SleepHandlers handlers) {
  auto* w = new Watch;  // the thread's for good
  w->handlers = handlers;
  w->rootPort = IORegisterForSystemPower(w, &w->notifyPort, onPower, &w->notifier);
  if (w->rootPort == MACH_PORT_NULL) {
    delete w;
    return base::Status::Error(base::Code::Unavailable,
                               "watching system sleep: cannot register for power notifications");
  }
  try {
    std::thread([w] {
      CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(w->notifyPort),
                         kCFRunLoopDefaultMode);
      CFRunLoopRun();
    }).detach();
  } catch (const std::system_error& e) {
    IODeregisterForSystemPower(&w->notifier);
    IONotificationPortDestroy(w->notifyPort);
    delete w;
    return base::Status::Error(base::Code::Unavailable,
                               std::string("watching system sleep: ") + e.what());
  }
  return {};
}

}  // namespace vorple::system
