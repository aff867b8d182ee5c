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

namespace spu_standin {
namespace {

using ReportCallback = void (*)(void* context, int32_t result, void* sender, int32_t type,
                                uint32_t reportID, uint8_t* report, intptr_t reportLength);

// Status values of this stand-in; only "0 means success" matters to callers.
constexpr int32_t Success = 0;
constexpr int32_t BadArgument = -536870206;
constexpr int32_t NotOpen = -536870195;
constexpr int32_t RunFinished = 1;
constexpr int32_t RunTimedOut = 3;
constexpr int32_t RunHandledSource = 4;
constexpr int32_t InputReport = 1;
constexpr uint32_t EncodingUTF8 = 0x08000100;
constexpr intptr_t NumberSInt32 = 3;
constexpr intptr_t NumberSInt64 = 4;

enum class Kind : uint32_t { Allocator, Mode, String, Number, Matching, RunLoop, Device };
constexpr uint32_t Magic = 0x51554d42;

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  uint32_t magic = Magic;
  Kind kind;
  // Objects the caller owns (created, not got) start with one reference.
  // A released object stays in memory, so a later use is refused rather
  // than read from freed memory.
  int refs = 1;  // under World::mu
  std::atomic<bool> released{false};
};
struct String : Object {
  explicit String(std::string t) : Object(Kind::String), text(std::move(t)) {}
  std::string text;
};
struct Number : Object {
  explicit Number(int64_t v) : Object(Kind::Number), value(v) {}
  int64_t value;
};
struct Matching : Object {
  explicit Matching(std::string c) : Object(Kind::Matching), className(std::move(c)) {}
  std::string className;
};
struct RunLoop : Object {
  RunLoop() : Object(Kind::RunLoop) {}
};
struct Device : Object {
  Device(uint32_t s, int i) : Object(Kind::Device), service(s), index(i) {}
  uint32_t service;
  int index;  // into World::services' device table, see deviceNames
  bool opened = false;
  uint8_t* buffer = nullptr;
  intptr_t length = 0;
  ReportCallback callback = nullptr;
  void* context = nullptr;
  RunLoop* loop = nullptr;
};

Object allocatorObject(Kind::Allocator);
Object modeObject(Kind::Mode);

// Device services: the four sensors, then one without usage properties.
const char* const deviceNames[] = {"accel", "gyro", "als", "lid", "none"};
constexpr int DeviceKinds = 5;
struct Usage {
  int64_t page, usage;
};
const Usage usages[SensorCount] = {{0xFF00, 3}, {0xFF00, 9}, {0xFF00, 4}, {0x20, 0x8A}};

struct Service {
  std::string className;
  int index;  // sensor (drivers) or device kind (devices)
  std::map<std::string, int64_t> properties;
};

struct Report {
  Sensor sensor;
  std::vector<uint8_t> bytes;
};

struct World {
  std::mutex mu;
  std::condition_variable arrived;
  bool initialized = false;
  std::string reportsPath;  // empty: no sensor services
  std::string failMatchClass;
  int32_t failMatchStatus = 0;
  std::vector<std::string> failOpen;
  bool unplugAtEnd = false;
  bool reopenReports = false;
  std::string failSetKey;
  int32_t failSetStatus = 0;
  uint64_t badReleases = 0;

  std::vector<Service> services;  // handle = position + 1
  std::map<uint32_t, std::pair<std::vector<uint32_t>, size_t>> iterators;
  uint32_t nextIterator = 0x1000;
  std::vector<std::unique_ptr<Object>> objects;  // everything handed out
  int deviceState[DeviceKinds] = {};
  Device* scheduled[SensorCount] = {};

  bool readerStarted = false;
  bool endOfInput = false;  // the report stream is read to its end
  std::deque<Report> queue;
  uint64_t delivered = 0, dropped = 0, passes = 0;
};

// Never destroyed: the run-loop and reader threads may still be using it
// while the process exits.
World& world() {
  static World* w = new World;
  return *w;
}

template <typename T, typename... Args>
T* make(World& w, Args&&... args) {
  auto obj = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = obj.get();
  w.objects.push_back(std::move(obj));
  return raw;
}

template <typename T>
T* as(const void* p, Kind kind) {
  auto* obj = static_cast<Object*>(const_cast<void*>(p));
  if (obj == nullptr || obj->magic != Magic || obj->kind != kind || obj->released.load()) {
    return nullptr;
  }
  return static_cast<T*>(obj);
}

// Drops one reference of an object the caller owns; counts a release of
// anything else (a borrowed object, one already gone, no object at all).
void releaseLocked(World& w, const void* p) {
  auto* obj = static_cast<Object*>(const_cast<void*>(p));
  bool owned = obj != nullptr && obj->magic == Magic && !obj->released.load() &&
               (obj->kind == Kind::String || obj->kind == Kind::Number ||
                obj->kind == Kind::Matching || obj->kind == Kind::Device);
  if (!owned) {
    ++w.badReleases;
    return;
  }
  if (--obj->refs == 0) obj->released.store(true);
}

// "<a>:<signed status>" into its two halves; false when there is no colon.
bool splitFailure(const char* spec, std::string* name, int32_t* status) {
  std::string text = spec;
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *name = text.substr(0, colon);
  *status = static_cast<int32_t>(std::strtol(text.c_str() + colon + 1, nullptr, 10));
  return true;
}

void initLocked(World& w) {
  if (w.initialized) return;
  w.initialized = true;
  if (const char* path = std::getenv("QUIMBLE_SPU_REPORTS")) w.reportsPath = path;
  if (const char* fail = std::getenv("QUIMBLE_SPU_FAIL_MATCH")) {
    splitFailure(fail, &w.failMatchClass, &w.failMatchStatus);
  }
  if (const char* fail = std::getenv("QUIMBLE_SPU_FAIL_SET")) {
    splitFailure(fail, &w.failSetKey, &w.failSetStatus);
  }
  if (const char* fail = std::getenv("QUIMBLE_SPU_FAIL_OPEN")) {
    std::string list = fail;
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      w.failOpen.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
  }
  if (const char* unplug = std::getenv("QUIMBLE_SPU_UNPLUG_AT_END")) {
    w.unplugAtEnd = std::strcmp(unplug, "1") == 0;
  }
  if (const char* reopen = std::getenv("QUIMBLE_SPU_REOPEN_REPORTS")) {
    w.reopenReports = std::strcmp(reopen, "1") == 0;
  }
  if (w.reportsPath.empty()) return;
  for (int s = 0; s < SensorCount; ++s) w.services.push_back({"AppleSPUHIDDriver", s, {}});
  for (int d = 0; d < DeviceKinds; ++d) {
    Service svc{"AppleSPUHIDDevice", d, {}};
    if (d < SensorCount) {
      svc.properties["PrimaryUsagePage"] = usages[d].page;
      svc.properties["PrimaryUsage"] = usages[d].usage;
    }
    w.services.push_back(std::move(svc));
  }
}

World& lockedWorld(std::unique_lock<std::mutex>* lock) {
  World& w = world();
  *lock = std::unique_lock<std::mutex>(w.mu);
  initLocked(w);
  return w;
}

Service* serviceFor(World& w, uint32_t handle) {
  if (handle == 0 || handle > w.services.size()) return nullptr;
  return &w.services[handle - 1];
}

// Reads the report stream and queues each report once its delay has passed.
// Reads the report stream once, queueing each report at its due time.
void readReportsOnce(std::ifstream& in) {
  World& w = world();
  auto due = std::chrono::steady_clock::now();
  std::string line;
  for (uint64_t number = 1; std::getline(in, line); ++number) {
    ReportLine report;
    switch (ParseReportLine(line, &report)) {
      case LineKind::Blank:
        continue;
      case LineKind::Malformed:
        base::Log("spu stand-in: skipping malformed report line " + std::to_string(number) + ": " +
                  base::Quote(line));
        continue;
      case LineKind::Report:
        break;
    }
    // Delays count from the previous report's due time, so a 1 ms stream
    // does not drift with sleep overshoot; after a long stall (a FIFO writer
    // pausing) the clock restarts instead of replaying a burst.
    due = std::max(due + std::chrono::microseconds(report.delayUs),
                   std::chrono::steady_clock::now() - std::chrono::milliseconds(50));
    std::this_thread::sleep_until(due);
    std::lock_guard<std::mutex> lock(w.mu);
    w.queue.push_back({report.sensor, std::move(report.bytes)});
    w.arrived.notify_all();
  }
}

// With QUIMBLE_SPU_REOPEN_REPORTS, a stream that ends is opened again (for
// a FIFO: waits for the next writer), as a sensor that pauses and resumes.
void readReports(std::string path) {
  World& w = world();
  do {
    std::ifstream in(path);
    if (!in) {
      base::Log("spu stand-in: cannot open report stream " + base::Quote(path));
      return;
    }
    readReportsOnce(in);
  } while (w.reopenReports);
  std::lock_guard<std::mutex> lock(w.mu);
  w.endOfInput = true;
  w.arrived.notify_all();
}

// With QUIMBLE_SPU_UNPLUG_AT_END, once the stream has ended and its last
// report is out, every device goes away: it stays created and opened but is
// no longer scheduled, and delivers nothing more.
void unplugIfDue(World& w) {
  if (!w.unplugAtEnd || !w.endOfInput || !w.queue.empty()) return;
  for (int s = 0; s < SensorCount; ++s) {
    if (w.scheduled[s] == nullptr) continue;
    w.scheduled[s]->loop = nullptr;
    w.scheduled[s] = nullptr;
    w.deviceState[s] &= ~QUIMBLE_STANDIN_SCHEDULED;
  }
}

bool anyScheduledOn(const World& w, const RunLoop* loop) {
  for (const Device* dev : w.scheduled) {
    if (dev != nullptr && dev->loop == loop) return true;
  }
  return false;
}

int deviceIndex(const char* name) {
  for (int d = 0; d < DeviceKinds; ++d) {
    if (name != nullptr && std::strcmp(name, deviceNames[d]) == 0) return d;
  }
  return -1;
}

}  // namespace
}  // namespace spu_standin

using namespace spu_standin;

extern "C" {

__attribute__((visibility("default"))) const void* kCFAllocatorDefault = &allocatorObject;
__attribute__((visibility("default"))) const void* kCFRunLoopDefaultMode = &modeObject;

// ---- CoreFoundation ----

__attribute__((visibility("default"))) const void* CFStringCreateWithCString(const void*,
                                                                             const char* text,
                                                                             uint32_t encoding) {
  if (text == nullptr || encoding != EncodingUTF8) return nullptr;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  return make<String>(w, text);
}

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
    int32_t v32 = static_cast<int32_t>(n->value);
    std::memcpy(value, &v32, sizeof v32);
    return v32 == n->value;
  }
  return 0;
}

__attribute__((visibility("default"))) void CFRelease(const void* object) {
  std::unique_lock<std::mutex> lock;
  releaseLocked(lockedWorld(&lock), object);
}

__attribute__((visibility("default"))) void* CFRunLoopGetCurrent() {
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
  auto* loop = static_cast<RunLoop*>(CFRunLoopGetCurrent());
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  ++w.passes;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  bool handled = false;
  for (;;) {
    while (!w.queue.empty()) {
      Report report = std::move(w.queue.front());
      w.queue.pop_front();
      Device* dev = w.scheduled[static_cast<int>(report.sensor)];
      if (dev == nullptr || dev->loop != loop || dev->callback == nullptr) {
        ++w.dropped;
        continue;
      }
      intptr_t n = std::min<intptr_t>(static_cast<intptr_t>(report.bytes.size()), dev->length);
      std::memcpy(dev->buffer, report.bytes.data(), static_cast<size_t>(n));
      ReportCallback cb = dev->callback;
      void* context = dev->context;
      lock.unlock();
      cb(context, Success, dev, InputReport, 0, dev->buffer, n);
      lock.lock();
      ++w.delivered;
      handled = true;
      if (returnAfterSourceHandled) return RunHandledSource;
    }
    unplugIfDue(w);
    // Like the real run loop: with no source attached there is nothing to
    // wait for, and the pass ends at once.
    if (!anyScheduledOn(w, loop)) return handled ? RunHandledSource : RunFinished;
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
  releaseLocked(w, m);
  if (!w.failMatchClass.empty() && className == w.failMatchClass) return w.failMatchStatus;
  std::vector<uint32_t> found;
  for (size_t k = 0; k < w.services.size(); ++k) {
    if (w.services[k].className == className) found.push_back(static_cast<uint32_t>(k + 1));
  }
  uint32_t handle = w.nextIterator++;
  w.iterators[handle] = {std::move(found), 0};
  *iterator = handle;
  return Success;
}

__attribute__((visibility("default"))) uint32_t IOIteratorNext(uint32_t iterator) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  auto it = w.iterators.find(iterator);
  if (it == w.iterators.end() || it->second.second >= it->second.first.size()) return 0;
  return it->second.first[it->second.second++];
}

// Services live for the whole process; an iterator is gone once released.
__attribute__((visibility("default"))) int32_t IOObjectRelease(uint32_t object) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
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
  if (!w.failSetKey.empty() && k->text == w.failSetKey) return w.failSetStatus;
  svc->properties[k->text] = v->value;
  return Success;
}

__attribute__((visibility("default"))) void* IOHIDDeviceCreate(const void*, uint32_t service) {
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  Service* svc = serviceFor(w, service);
  if (svc == nullptr || svc->className != "AppleSPUHIDDevice") return nullptr;
  w.deviceState[svc->index] |= QUIMBLE_STANDIN_CREATED;
  return make<Device>(w, service, svc->index);
}

__attribute__((visibility("default"))) int32_t IOHIDDeviceOpen(void* device, uint32_t) {
  Device* dev = as<Device>(device, Kind::Device);
  if (dev == nullptr) return BadArgument;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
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
  if (dev->index < SensorCount) w.scheduled[dev->index] = dev;
  if (dev->callback != nullptr) w.deviceState[dev->index] |= QUIMBLE_STANDIN_SCHEDULED;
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
  if (d < 0 || d >= SensorCount || key == nullptr) return 0;
  std::unique_lock<std::mutex> lock;
  World& w = lockedWorld(&lock);
  for (const Service& svc : w.services) {
    if (svc.className != "AppleSPUHIDDriver" || svc.index != d) continue;
    auto it = svc.properties.find(key);
    if (it == svc.properties.end()) return 0;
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
