/*
 * Holds the shared state behind the framework functions and the thread that feeds it. The first
 * lockedWorld call reads the environment and builds the service table, all under the world's
 * mutex. Later, readReports parses the stream on its own thread, waits until each report is due
 * and queues it, waking the run loops that wait on World::arrived. Once the stream is finished it
 * sets endOfInput, which unplugIfDue, called from a run-loop pass, turns into unscheduled devices.
 */
#include "spu_standin/world.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/log.h"
#include "base/status.h"
#include "spu_standin/report_line.h"

namespace spu_standin {

Object allocatorObject(Kind::Allocator);
Object modeObject(Kind::Mode);

World& world() {
  static World* w = new World;
  return *w;
}

namespace {

// "<a>:<signed status>" into its two halves; false when there is no colon.
bool splitFailure(const char* spec, std::string* name, int32_t* status) {
  std::string text = spec;
  // The last colon splits the text, so the name may itself contain colons: "a:b:-5" gives "a:b"
  // and -5.
  size_t colon = text.rfind(':');
  // Without a colon the outputs keep their defaults, and the empty name leaves the injected
  // failure switched off.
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
    // For "accel,lid" the first round takes 0 to 5 and moves start to 6; the second takes 6 to 9
    // and moves start to 10, past the size of 9, which ends the loop.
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
  // This order fixes the handles, since serviceFor maps handle n to position n - 1. Nothing is
  // added or removed later, so handles and Service pointers stay valid.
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

}  // namespace

void releaseLocked(World& w, const void* p) {
  auto* obj = static_cast<Object*>(const_cast<void*>(p));
  // Run loops and the two constant tokens are borrowed, so their kinds are not accepted.
  bool owned = obj != nullptr && obj->magic == Magic && !obj->released.load() &&
               (obj->kind == Kind::String || obj->kind == Kind::Number ||
                obj->kind == Kind::Matching || obj->kind == Kind::Device);
  if (!owned) {
    ++w.badReleases;
    return;
  }
  if (--obj->refs == 0) obj->released.store(true);
}

World& lockedWorld(std::unique_lock<std::mutex>* lock) {
  World& w = world();
  *lock = std::unique_lock<std::mutex>(w.mu);
  // Runs after the lock is taken, so two first callers cannot both set up the world. The caller
  // must not already hold the mutex, which is not recursive.
  initLocked(w);
  return w;
}

Service* serviceFor(World& w, uint32_t handle) {
  if (handle == 0 || handle > w.services.size()) return nullptr;
  return &w.services[handle - 1];
}

namespace {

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
    // Sleeping happens without the lock, so passes and other calls go on meanwhile. If reports are
    // 1 ms apart and one wakes 0.3 ms late, the next is still due 1 ms after the planned time.
    std::this_thread::sleep_until(due);
    std::lock_guard<std::mutex> lock(w.mu);
    w.queue.push_back({report.sensor, std::move(report.bytes)});
    // All waiters are woken because run loops of several threads may share this one condition
    // variable.
    w.arrived.notify_all();
  }
}

}  // namespace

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
  // With reopening on, the loop above ends only through a failed open, so this is not reached and
  // no device is unplugged. The notification lets a waiting pass notice the end at once.
  std::lock_guard<std::mutex> lock(w.mu);
  w.endOfInput = true;
  w.arrived.notify_all();
}

void unplugIfDue(World& w) {
  if (!w.unplugAtEnd || !w.endOfInput || !w.queue.empty()) return;
  for (int s = 0; s < SensorCount; ++s) {
    if (w.scheduled[s] == nullptr) continue;
    // Both links are cleared: the slot is what delivery looks up, and loop is what ties the Device
    // to a thread.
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

}  // namespace spu_standin
