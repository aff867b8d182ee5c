// Framework stand-in: opaque CF objects are tagged heap objects, services and
// iterators are small integer handles into one process-wide world.
#include "spu_standin/standin.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/status.h"
#include "spu_standin/report_line.h"
#include "spu_standin/world.h"

using namespace spu_standin;

extern "C" {

// The exported symbol is a pointer variable holding the address of a tagged object. Its Kind is
// not one that releaseLocked accepts, so passing it to CFRelease only raises badReleases.
__attribute__((visibility("default"))) const void* kCFAllocatorDefault = &allocatorObject;
__attribute__((visibility("default"))) const void* kCFRunLoopDefaultMode = &modeObject;

// ---- CoreFoundation ----

__attribute__((visibility("default"))) const void* CFStringCreateWithCString(const void*,
                                                                             const char* text,
                                                                             uint32_t encoding) {
  // Only UTF-8 is accepted; another encoding yields null before the world is touched. The text is
  // copied into the String, so the caller's buffer need not outlive the call.
  if (text == nullptr || encoding != EncodingUTF8) return nullptr;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  return make<String>(w, text);
}

// Both widths are widened to one int64_t, so a 32-bit -1 is stored as a 64-bit -1. The bytes are
// copied with memcpy because the caller passes an untyped pointer.
__attribute__((visibility("default"))) const void* CFNumberCreate(const void*, intptr_t type,
                                                                  const void* value) {
  if (value == nullptr) return nullptr;
  int64_t v;
  if (type == NumberSInt32) {
    int32_t v32;
    std::memcpy(&v32, value, sizeof v32);
    v = v32;
  } else if (type == NumberSInt64) {
    std::memcpy(&v, value, sizeof v);
  } else {
    return nullptr;
  }
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  return make<Number>(w, v);
}

__attribute__((visibility("default"))) unsigned char CFNumberGetValue(const void* number,
                                                                      intptr_t type, void* value) {
  Number* n = as<Number>(number, Kind::Number);
  if (n == nullptr || value == nullptr) return 0;
  if (type == NumberSInt64) {
    std::memcpy(value, &n->value, sizeof n->value);
    return 1;
  }
  if (type == NumberSInt32) {
    // A value that does not fit is still written in its narrowed form, but the result is 0. For
    // example, 4294967301 writes 5 and returns 0, while 5 writes 5 and returns 1.
    int32_t v32 = static_cast<int32_t>(n->value);
    std::memcpy(value, &v32, sizeof v32);
    return v32 == n->value;
  }
  return 0;
}

__attribute__((visibility("default"))) void CFRelease(const void* object) {
  // An empty lock is passed in and lockedWorld fills it, so the mutex stays held until this
  // function returns. The other functions here use the same pattern.
  std::unique_lock<std::mutex> lock;
  releaseLocked(lockedWorld(&lock), object);
}

__attribute__((visibility("default"))) void* CFRunLoopGetCurrent() {
  // Each thread gets one RunLoop, made on its first call and returned unchanged afterwards, so a
  // device's loop can be compared by pointer. The world lock is needed only for that first call,
  // because make appends to World::objects.
  thread_local RunLoop* current = nullptr;
  if (current == nullptr) {
    std::unique_lock<std::mutex> lock;
    World& w = lockedWorld(&lock);
    current = make<RunLoop>(w);
  }
  return current;
}

__attribute__((visibility("default"))) int32_t CFRunLoopRunInMode(
    const void*, double seconds, unsigned char returnAfterSourceHandled) {
  // This must come before the lock is taken: CFRunLoopGetCurrent may lock the same mutex, which is
  // not recursive.
  auto* loop = static_cast<RunLoop*>(CFRunLoopGetCurrent());
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  ++w.passes;
  // Zero or negative seconds give a deadline of now, so such a pass delivers what is already
  // queued and then returns without really waiting.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  bool handled = false;
  for (;;) {
    // The queue is emptied before the deadline is looked at, so reports that are already due go
    // out even in a pass whose time is up.
    while (!w.queue.empty()) {
      Report report = std::move(w.queue.front());
      w.queue.pop_front();
      Device* dev = w.scheduled[static_cast<int>(report.sensor)];
      // The device may have been unscheduled, or never given a callback, since the report was
      // queued. Such a report is counted and discarded, and does not make the pass count as
      // handled.
      if (dev == nullptr || dev->loop != loop || dev->callback == nullptr) {
        ++w.dropped;
        continue;
      }
      // The copy is cut to the length the reader registered, and the callback is told the cut
      // length. A 22-byte report for an 8-byte buffer arrives as 8 bytes.
      intptr_t n = std::min<intptr_t>(static_cast<intptr_t>(report.bytes.size()), dev->length);
      std::memcpy(dev->buffer, report.bytes.data(), static_cast<size_t>(n));
      ReportCallback cb = dev->callback;
      void* context = dev->context;
      // The callback runs without the lock so that it can call framework functions, which take the
      // same mutex. The callback and context are copied out beforehand, while the lock still
      // protects them.
      lock.unlock();
      cb(context, Success, dev, InputReport, 0, dev->buffer, n);
      lock.lock();
      ++w.delivered;
      handled = true;
      // Reports still in the queue stay there for the next pass.
      if (returnAfterSourceHandled) return RunHandledSource;
    }
    // Reached only with an empty queue, so the last report has been handed out. It has to precede
    // the check below, so that a pass whose devices have just gone away ends instead of waiting
    // for its deadline.
    unplugIfDue(w);
    // Like the real run loop: with no source attached there is nothing to
    // wait for, and the pass ends at once.
    if (!anyScheduledOn(w, loop)) return handled ? RunHandledSource : RunFinished;
    // The wait releases the lock, which lets the reader thread queue reports. If a report arrives
    // just as the time runs out, the queue is not empty and the loop goes round once more to
    // deliver it. An early wakeup also just repeats the checks.
    if (w.arrived.wait_until(lock, deadline) == std::cv_status::timeout && w.queue.empty()) {
      return handled ? RunHandledSource : RunTimedOut;
    }
  }
}

// ---- IOKit ----

__attribute__((visibility("default"))) void* IOServiceMatching(const char* className) {
  if (className == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  return make<Matching>(w, className);
}

__attribute__((visibility("default"))) int32_t IOServiceGetMatchingServices(uint32_t,
                                                                            void* matching,
                                                                            uint32_t* iterator) {
  Matching* m = as<Matching>(matching, Kind::Matching);
  if (m == nullptr || iterator == nullptr) return BadArgument;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  // The call takes over the caller's reference, whatever it returns.
  std::string className = m->className;
  // The release comes before the injected failure is considered, so a failing match consumes the
  // dictionary just as a successful one does.
  releaseLocked(w, m);
  if (!w.failMatchClass.empty() && className == w.failMatchClass) return w.failMatchStatus;
  std::vector<uint32_t> found;
  // Handles are positions plus one, because 0 marks the end of an iterator. With the services set
  // up, the drivers have handles 1 to 4 and the devices 5 to 9. A class with no match still gives
  // Success and an iterator, which is empty and must be released too.
  for (size_t k = 0; k < w.services.size(); ++k) {
    if (w.services[k].className == className) found.push_back(static_cast<uint32_t>(k + 1));
  }
  // Iterator handles count up from 0x1000, well above the nine service handles, so IOObjectRelease
  // can tell the two apart by number alone.
  uint32_t handle = w.nextIterator++;
  w.iterators[handle] = {std::move(found), 0};
  *iterator = handle;
  return Success;
}

__attribute__((visibility("default"))) uint32_t IOIteratorNext(uint32_t iterator) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  auto it = w.iterators.find(iterator);
  // An unknown or released iterator gives the same 0 as one that has reached its end. The second
  // half of the pair is the position of the next handle to return.
  if (it == w.iterators.end() || it->second.second >= it->second.first.size()) return 0;
  return it->second.first[it->second.second++];
}

// Services live for the whole process; an iterator is gone once released.
__attribute__((visibility("default"))) int32_t IOObjectRelease(uint32_t object) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  // Erasing comes first, so releasing an iterator twice fails the second time and is counted. A
  // service handle may be released repeatedly, since nothing is kept per reference.
  if (w.iterators.erase(object) == 1 || serviceFor(w, object) != nullptr) return Success;
  ++w.badReleases;
  return BadArgument;
}

__attribute__((visibility("default"))) const void* IORegistryEntryCreateCFProperty(uint32_t service,
                                                                                   const void* key,
                                                                                   const void*,
                                                                                   uint32_t) {
  String* k = as<String>(key, Kind::String);
  if (k == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  Service* svc = serviceFor(w, service);
  if (svc == nullptr) return nullptr;
  auto it = svc->properties.find(k->text);
  if (it == svc->properties.end()) return nullptr;
  // The caller gets a new Number to release. It holds the value as of now, and a later
  // IORegistryEntrySetCFProperty does not change it.
  return make<Number>(w, it->second);
}

__attribute__((visibility("default"))) int32_t IORegistryEntrySetCFProperty(uint32_t service,
                                                                            const void* key,
                                                                            const void* value) {
  String* k = as<String>(key, Kind::String);
  Number* v = as<Number>(value, Kind::Number);
  if (k == nullptr || v == nullptr) return BadArgument;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  Service* svc = serviceFor(w, service);
  if (svc == nullptr) return BadArgument;
  // Checked after the arguments and before the store, so an injected failure leaves any earlier
  // value in place.
  if (!w.failSetKey.empty() && k->text == w.failSetKey) return w.failSetStatus;
  svc->properties[k->text] = v->value;
  return Success;
}

__attribute__((visibility("default"))) void* IOHIDDeviceCreate(const void*, uint32_t service) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  Service* svc = serviceFor(w, service);
  // Driver services are refused here; only device services can be opened as HID devices.
  if (svc == nullptr || svc->className != "AppleSPUHIDDevice") return nullptr;
  w.deviceState[svc->index] |= QUIMBLE_STANDIN_CREATED;
  // Every call makes a separate Device with its own callback and open flag, while the deviceState
  // bits are shared by all Devices of the same index.
  return make<Device>(w, service, svc->index);
}

__attribute__((visibility("default"))) int32_t IOHIDDeviceOpen(void* device, uint32_t) {
  Device* dev = as<Device>(device, Kind::Device);
  if (dev == nullptr) return BadArgument;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  // A device listed as failing keeps opened false, and IOHIDDeviceScheduleWithRunLoop then ignores
  // it.
  for (const std::string& name : w.failOpen) {
    if (name == deviceNames[dev->index]) return NotOpen;
  }
  dev->opened = true;
  w.deviceState[dev->index] |= QUIMBLE_STANDIN_OPENED;
  return Success;
}

__attribute__((visibility("default"))) void IOHIDDeviceRegisterInputReportCallback(
    void* device, uint8_t* report, intptr_t reportLength, ReportCallback callback, void* context) {
  Device* dev = as<Device>(device, Kind::Device);
  if (dev == nullptr) return;
  std::unique_lock<std::mutex> lock;
  lockedWorld(&lock);
  // The buffer stays the caller's and only its pointer is kept, so it must remain valid as long as
  // reports can be delivered. The lock keeps a running pass from seeing half of a new
  // registration.
  dev->buffer = report;
  dev->length = reportLength > 0 ? reportLength : 0;
  dev->callback = callback;
  dev->context = context;
}

__attribute__((visibility("default"))) void IOHIDDeviceScheduleWithRunLoop(void* device,
                                                                           void* runLoop,
                                                                           const void*) {
  Device* dev = as<Device>(device, Kind::Device);
  RunLoop* loop = as<RunLoop>(runLoop, Kind::RunLoop);
  if (dev == nullptr || loop == nullptr || !dev->opened) return;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  dev->loop = loop;
  // The fifth device, "none", has no slot here, so it never keeps a run loop waiting. Scheduling a
  // second Device for the same sensor replaces the first as the receiver.
  if (dev->index < SensorCount) w.scheduled[dev->index] = dev;
  // The bit is set only if the callback was registered before this call.
  if (dev->callback != nullptr) w.deviceState[dev->index] |= QUIMBLE_STANDIN_SCHEDULED;
  // The flag is tested and set under the lock, so one reader thread at most is started, however
  // many devices are scheduled. Starting it this late means the first report's delay does not
  // begin before a device is scheduled.
  if (!w.readerStarted && !w.reportsPath.empty()) {
    w.readerStarted = true;
    std::thread(readReports, w.reportsPath).detach();
  }
}

// ---- inspection ----

__attribute__((visibility("default"))) int quimble_standin_driver_property(const char* device,
                                                                           const char* key,
                                                                           int64_t* value) {
  int d = deviceIndex(device);
  // "none" is a known device name but has index 4 and no driver service, so it is turned away
  // here.
  if (d < 0 || d >= SensorCount || key == nullptr) return 0;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  for (const Service& svc : w.services) {
    if (svc.className != "AppleSPUHIDDriver" || svc.index != d) continue;
    auto it = svc.properties.find(key);
    if (it == svc.properties.end()) return 0;
    // A null value pointer is allowed and asks only whether the property is set.
    if (value != nullptr) *value = it->second;
    return 1;
  }
  return 0;
}

__attribute__((visibility("default"))) int quimble_standin_device_state(const char* device) {
  int d = deviceIndex(device);
  if (d < 0) return 0;
  std::unique_lock<std::mutex> lock;
  return lockedWorld(&lock).deviceState[d];
}

__attribute__((visibility("default"))) uint64_t quimble_standin_reports_delivered(void) {
  std::unique_lock<std::mutex> lock;
  return lockedWorld(&lock).delivered;
}

__attribute__((visibility("default"))) uint64_t quimble_standin_reports_dropped(void) {
  std::unique_lock<std::mutex> lock;
  return lockedWorld(&lock).dropped;
}

__attribute__((visibility("default"))) uint64_t quimble_standin_run_loop_passes(void) {
  std::unique_lock<std::mutex> lock;
  return lockedWorld(&lock).passes;
}

__attribute__((visibility("default"))) uint64_t quimble_standin_unreleased_objects(void) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  uint64_t count = 0;
  for (const auto& obj : w.objects) {
    // Devices and run loops are left out of the count, as they are not short-lived values handed
    // back to the caller.
    bool transient =
        obj->kind == Kind::String || obj->kind == Kind::Number || obj->kind == Kind::Matching;
    if (transient && !obj->released.load()) ++count;
  }
  return count;
}

__attribute__((visibility("default"))) uint64_t quimble_standin_open_iterators(void) {
  std::unique_lock<std::mutex> lock;
  return lockedWorld(&lock).iterators.size();
}

__attribute__((visibility("default"))) uint64_t quimble_standin_bad_releases(void) {
  std::unique_lock<std::mutex> lock;
  return lockedWorld(&lock).badReleases;
}

}  // extern "C"
