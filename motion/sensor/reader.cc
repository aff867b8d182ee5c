#include "motion/sensor/reader.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "motion/sensor/platform.h"
#include "motion/sensor/reader_internal.h"
#include "motion/sensor/report.h"

namespace motion::sensor {
namespace {

// What the handlers write to. Handlers are registered without a context, so
// they find it through globalState. Sinks are atomics so DetachSinks can take
// them away under a running handler; see SinkGuard.
struct CallbackState {
  std::atomic<shm::RingBuffer*> accelRing{nullptr};
  std::atomic<shm::RingBuffer*> gyroRing{nullptr};
  std::atomic<Snapshot*> alsSnap{nullptr};
  std::atomic<Snapshot*> lidSnap{nullptr};
  // Touched only by the handlers, on the run-loop thread.
  int accelDec = 0;
  int gyroDec = 0;
  // Handlers between announcing themselves and finishing their sink write.
  std::atomic<int> inFlight{0};
};

std::atomic<CallbackState*> globalState{nullptr};
std::function<void()> beforeRestartsHook;
// Set once by DetachSinks, never cleared.
std::atomic<bool> sinksDetached{false};

// States and report buffers live as long as the process: a handler may still
// be running on an older state, and the frameworks keep writing into the
// buffers they were given.
std::vector<std::unique_ptr<CallbackState>>& allStates() {
  static auto* states = new std::vector<std::unique_ptr<CallbackState>>;
  return *states;
}
std::vector<std::unique_ptr<uint8_t[]>>& reportBuffers() {
  static auto* buffers = new std::vector<std::unique_ptr<uint8_t[]>>;
  return *buffers;
}

// Announces a handler before it loads a sink. Together with DetachSinks
// (clear sinks, then wait for inFlight == 0), both sides use sequentially
// consistent operations, so either the detacher sees this handler in flight
// and waits, or the handler sees the cleared sink.
class SinkGuard {
 public:
  explicit SinkGuard(CallbackState* st) : st_(st) { st_->inFlight.fetch_add(1); }
  ~SinkGuard() { st_->inFlight.fetch_sub(1); }

 private:
  CallbackState* st_;
};

void imuReport(std::atomic<shm::RingBuffer*>& sink, int& dec, const uint8_t* report,
               intptr_t length, CallbackState* st) {
  if (length != IMUReportLen) return;
  SinkGuard guard(st);
  shm::RingBuffer* ring = sink.load();
  if (ring == nullptr) return;
  if (++dec < IMUDecimation) return;
  dec = 0;
  IMUSample s = ParseIMUReport(report);
  ring->WriteSample(s.x, s.y, s.z);
}

// A framework object this code created, released when it goes out of scope.
class CFOwned {
 public:
  explicit CFOwned(CFTypeRef ref) : ref_(ref) {}
  ~CFOwned() {
    if (ref_ != nullptr) platform.CFRelease(ref_);
  }
  CFOwned(const CFOwned&) = delete;
  CFOwned& operator=(const CFOwned&) = delete;
  CFTypeRef get() const { return ref_; }

 private:
  CFTypeRef ref_;
};

// An iterator from IOServiceGetMatchingServices, released with the scope.
class IteratorOwned {
 public:
  explicit IteratorOwned(io_iterator_t iterator) : iterator_(iterator) {}
  ~IteratorOwned() {
    if (iterator_ != 0) platform.IOObjectRelease(iterator_);
  }
  IteratorOwned(const IteratorOwned&) = delete;
  IteratorOwned& operator=(const IteratorOwned&) = delete;

 private:
  io_iterator_t iterator_;
};

CFOwned cfStr(const std::string& text) {
  return CFOwned(platform.CFStringCreateWithCString(nullptr, text.c_str(), CFStringEncodingUTF8));
}

CFOwned cfNum32(int32_t value) {
  return CFOwned(platform.CFNumberCreate(nullptr, CFNumberSInt32Type, &value));
}

// The integer property `key` of `service`, and whether it was there.
std::pair<int64_t, bool> propInt(io_service_t service, const std::string& key) {
  CFOwned value(platform.IORegistryEntryCreateCFProperty(service, cfStr(key).get(), nullptr, 0));
  int64_t out = 0;
  if (value.get() != nullptr && platform.CFNumberGetValue(value.get(), CFNumberSInt64Type, &out)) {
    return {out, true};
  }
  return {0, false};
}

// Sets one driver property. A refusal does not stop the others, but a
// driver that stays asleep is otherwise silent, so each one is logged.
void setDriverProperty(io_service_t service, const char* key, int32_t value) {
  kern_return_t kr =
      platform.IORegistryEntrySetCFProperty(service, cfStr(key).get(), cfNum32(value).get());
  if (kr != 0) {
    base::Log("SPU driver " + std::to_string(service) + ": setting " + key + " returned " +
              std::to_string(kr));
  }
}

// The matching dictionary is not released here: the lookup takes it over,
// whatever it returns.
base::Status matchServices(const char* className, io_iterator_t* iterator) {
  kern_return_t kr =
      platform.IOServiceGetMatchingServices(0, platform.IOServiceMatching(className), iterator);
  if (kr != 0) {
    return base::Status::Error(base::Code::Platform,
                               "IOServiceGetMatchingServices returned " + std::to_string(kr));
  }
  return base::Status();
}

// Switches every motion-sensor driver on, reporting once per millisecond.
base::Status wakeSPUDrivers() {
  io_iterator_t iterator = 0;
  base::Status s = matchServices("AppleSPUHIDDriver", &iterator);
  if (!s.ok()) return s;
  IteratorOwned owned(iterator);
  while (io_service_t service = platform.IOIteratorNext(iterator)) {
    setDriverProperty(service, "SensorPropertyReportingState", 1);
    setDriverProperty(service, "SensorPropertyPowerState", 1);
    setDriverProperty(service, "ReportInterval", ReportIntervalUS);
    platform.IOObjectRelease(service);
  }
  return base::Status();
}

IOHIDReportCallback selectHandler(int64_t page, int64_t usage, const Config& cfg);

}  // namespace

namespace {

// Opens the sensor devices that have a handler and schedules them on this
// thread's run loop. Sets *accelFound when one of them is the accelerometer.
base::Status registerHIDDevices(const Config& cfg, bool* accelFound) {
  io_iterator_t iterator = 0;
  base::Status s = matchServices("AppleSPUHIDDevice", &iterator);
  if (!s.ok()) return s;
  IteratorOwned owned(iterator);
  while (io_service_t service = platform.IOIteratorNext(iterator)) {
    int64_t page = propInt(service, "PrimaryUsagePage").first;
    int64_t usage = propInt(service, "PrimaryUsage").first;
    if (IOHIDReportCallback handler = selectHandler(page, usage, cfg)) {
      IOHIDDeviceRef device = platform.IOHIDDeviceCreate(platform.kCFAllocatorDefault, service);
      if (device != nullptr && platform.IOHIDDeviceOpen(device, 0) == 0) {
        reportBuffers().push_back(std::make_unique<uint8_t[]>(ReportBufSize));
        uint8_t* buffer = reportBuffers().back().get();
        platform.IOHIDDeviceRegisterInputReportCallback(device, buffer, ReportBufSize, handler,
                                                        nullptr);
        platform.IOHIDDeviceScheduleWithRunLoop(device, platform.CFRunLoopGetCurrent(),
                                                platform.kCFRunLoopDefaultMode);
        if (handler == accelCallback) *accelFound = true;
      }
    }
    platform.IOObjectRelease(service);
  }
  return base::Status();
}

}  // namespace

extern "C" {

void accelCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length) {
  CallbackState* st = globalState.load(std::memory_order_acquire);
  if (st != nullptr) imuReport(st->accelRing, st->accelDec, report, length, st);
}

void gyroCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length) {
  CallbackState* st = globalState.load(std::memory_order_acquire);
  if (st != nullptr) imuReport(st->gyroRing, st->gyroDec, report, length, st);
}

void alsCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length) {
  CallbackState* st = globalState.load(std::memory_order_acquire);
  if (st == nullptr || length != ALSReportLen) return;
  SinkGuard guard(st);
  if (Snapshot* snap = st->alsSnap.load()) snap->Write(report, ALSReportLen);
}

void lidCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length) {
  CallbackState* st = globalState.load(std::memory_order_acquire);
  if (st == nullptr) return;
  float angle;
  if (!ParseLidAngle(report, length, &angle)) return;
  SinkGuard guard(st);
  if (Snapshot* snap = st->lidSnap.load()) snap->WriteFloat32(angle);
}

}  // extern "C"

namespace {

// The first matching row wins. The accelerometer is opened even without a
// ring, so its driver sees a client; its reports are then dropped.
IOHIDReportCallback selectHandler(int64_t page, int64_t usage, const Config& cfg) {
  if (page == PageVendor && usage == UsageAccel) return accelCallback;
  if (page == PageVendor && usage == UsageGyro && cfg.GyroRing != nullptr) return gyroCallback;
  if (page == PageVendor && usage == UsageALS && cfg.ALSSnap != nullptr) return alsCallback;
  if (page == PageSensor && usage == UsageLid && cfg.LidSnap != nullptr) return lidCallback;
  return nullptr;
}

}  // namespace

base::Status Run(const Config& cfg) {
  // Linux without the sensor stand-in binds nothing at start (see platform.h).
  if (platform.IOServiceMatching == nullptr) {
    return base::Status::Error(base::Code::NotFound, "no sensor frameworks");
  }
  auto owned = std::make_unique<CallbackState>();
  CallbackState* st = owned.get();
  st->accelRing.store(cfg.AccelRing);
  st->gyroRing.store(cfg.GyroRing);
  st->alsSnap.store(cfg.ALSSnap);
  st->lidSnap.store(cfg.LidSnap);
  allStates().push_back(std::move(owned));
  globalState.store(st);
  // Publish first, then look at the flag: a DetachSinks that ran before the
  // publication is seen here, one that runs after it sees this state. No
  // handler can run before registerHIDDevices, so there is no window.
  if (sinksDetached.load()) {
    st->accelRing.store(nullptr);
    st->gyroRing.store(nullptr);
    st->alsSnap.store(nullptr);
    st->lidSnap.store(nullptr);
  }
  {
    // A write into the ring like any handler's, so under the same guard: a
    // DetachSinks that has already begun leaves the sink empty here, and one
    // that comes now waits for the store before the ring may be closed.
    SinkGuard guard(st);
    if (shm::RingBuffer* ring = st->accelRing.load()) {
      if (beforeRestartsHook) beforeRestartsHook();
      ring->SetRestarts(cfg.Restarts);
    }
  }

  base::Status s = wakeSPUDrivers();
  if (!s.ok()) return base::Status::Wrap(base::Code::Unavailable, "waking SPU drivers", s);
  bool accelFound = false;
  s = registerHIDDevices(cfg, &accelFound);
  if (!s.ok()) return base::Status::Wrap(base::Code::Unavailable, "registering HID devices", s);
  if (!accelFound && cfg.SensorNotFound) cfg.SensorNotFound();

  for (;;) {
    auto start = std::chrono::steady_clock::now();
    platform.CFRunLoopRunInMode(platform.kCFRunLoopDefaultMode, 1.0, false);
    // With nothing attached the run loop returns at once: when no device
    // was registered, or when the ones registered have gone away. Each pass
    // takes its full second, so the thread sleeps instead of spinning.
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
  }
}

namespace internal {
void SetBeforeRestartsHookForTesting(std::function<void()> hook) {
  beforeRestartsHook = std::move(hook);
}
}  // namespace internal

void DetachSinks() {
  sinksDetached.store(true);
  CallbackState* st = globalState.load();
  if (st == nullptr) return;
  st->accelRing.store(nullptr);
  st->gyroRing.store(nullptr);
  st->alsSnap.store(nullptr);
  st->lidSnap.store(nullptr);
  while (st->inFlight.load() != 0) std::this_thread::yield();
}

}  // namespace motion::sensor
