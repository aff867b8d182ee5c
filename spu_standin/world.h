// The stand-in's one process-wide world: its object kinds, services,
// devices and report queue, and the helpers the framework functions of
// standin.cc share. Everything in World is guarded by World::mu, which the
// caller holds where a function's name ends in Locked or it takes the
// World& of lockedWorld().
#ifndef QUIMBLE_SPU_STANDIN_WORLD_H_
#define QUIMBLE_SPU_STANDIN_WORLD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "spu_standin/report_line.h"
#include "spu_standin/standin.h"

namespace spu_standin {

using ReportCallback = void (*)(void* context, int32_t result, void* sender, int32_t type,
                                uint32_t reportID, uint8_t* report, intptr_t reportLength);

// Status values of this stand-in; only "0 means success" matters to callers.
inline constexpr int32_t Success = 0;
inline constexpr int32_t BadArgument = -536870206;
inline constexpr int32_t NotOpen = -536870195;
inline constexpr int32_t RunFinished = 1;
inline constexpr int32_t RunTimedOut = 3;
inline constexpr int32_t RunHandledSource = 4;
inline constexpr int32_t InputReport = 1;
inline constexpr uint32_t EncodingUTF8 = 0x08000100;
inline constexpr intptr_t NumberSInt32 = 3;
inline constexpr intptr_t NumberSInt64 = 4;

enum class Kind : uint32_t { Allocator, Mode, String, Number, Matching, RunLoop, Device };
inline constexpr uint32_t Magic = 0x51554d42;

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

// The tokens handed out for kCFAllocatorDefault and kCFRunLoopDefaultMode.
extern Object allocatorObject;
extern Object modeObject;

// Device services: the four sensors, then one without usage properties.
inline constexpr const char* deviceNames[] = {"accel", "gyro", "als", "lid", "none"};
inline constexpr int DeviceKinds = 5;
struct Usage {
  int64_t page, usage;
};
inline constexpr Usage usages[SensorCount] = {{0xFF00, 3}, {0xFF00, 9}, {0xFF00, 4}, {0x20, 0x8A}};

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
World& world();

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
void releaseLocked(World& w, const void* p);

// The world, set up from the environment on first use, with its lock taken
// into *lock.
World& lockedWorld(std::unique_lock<std::mutex>* lock);

Service* serviceFor(World& w, uint32_t handle);

// Reads the report stream and queues each report once its delay has passed.
// With QUIMBLE_SPU_REOPEN_REPORTS, a stream that ends is opened again (for
// a FIFO: waits for the next writer), as a sensor that pauses and resumes.
void readReports(std::string path);

// With QUIMBLE_SPU_UNPLUG_AT_END, once the stream has ended and its last
// report is out, every device goes away: it stays created and opened but is
// no longer scheduled, and delivers nothing more.
void unplugIfDue(World& w);

bool anyScheduledOn(const World& w, const RunLoop* loop);

// The device kind named `name`, or -1.
int deviceIndex(const char* name);

}  // namespace spu_standin

#endif  // QUIMBLE_SPU_STANDIN_WORLD_H_
