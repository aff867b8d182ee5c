#include "daemon/internal/sensor/detector.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "daemon/internal/sensor/detection.h"
#include "daemon/internal/sensor/detector_internal.h"
#include "daemon/internal/sensor/hit_gate.h"
#include "motion/sensor/reader.h"
#include "motion/shm/ring.h"
#include "motion/source.h"

namespace vorple::sensor {
namespace {

constexpr double Scale = 65536.0;
constexpr std::chrono::milliseconds PollInterval{10};
// Once the reader has said there is no accelerometer, nothing comes into the
// ring; looking at it a hundred times a second would cost a laptop that only
// listens through its microphone a third of its idle CPU. Samples that come
// after all wait at most this long in the ring.
constexpr std::chrono::milliseconds NoSensorPollInterval{250};

// Process-wide detector state. currentThresh and currentPaused change
// together under mu; the detection thread takes mu once per sample.
base::Mutex mu;
double currentThresh GUARDED_BY(mu) = 0;  // Start sets it
bool currentPaused GUARDED_BY(mu) = false;

std::atomic<bool> isRunning{false};
std::atomic<bool> sensorMissing{false};

// Stop wakes the detection thread out of a long sleep at once.
base::Mutex sleepMu;
base::CondVar& sleepCv = *new base::CondVar(&sleepMu);
bool stopRequested GUARDED_BY(sleepMu) = false;

// sleepCv waits on sleepMu; the analysis cannot tie the condition variable's
// own pointer to that mutex, so the wait is vouched for here.
void waitForStop(std::chrono::steady_clock::time_point deadline)
    REQUIRES(sleepMu) NO_THREAD_SAFETY_ANALYSIS {
  sleepCv.WaitUntil(deadline);
}
std::unique_ptr<motion::shm::RingBuffer> ring;

uint64_t lastTotal = 0;
std::thread detectionThread;

// The motion sensor reader runs at most once per process and has no stop:
// Stop detaches it from the ring for good. Main thread only.
bool readerStarted = false;
bool readerDetached = false;

internal::ReaderFn readerOverride;
std::function<Clock::time_point()> clockOverride;
std::function<void(motion::shm::RingBuffer*)> primingHook;
std::atomic<motion::shm::RingBuffer*> ringView{nullptr};
std::atomic<uint64_t> batches{0};

Settings readSettings() EXCLUDES(mu) {
  base::MutexLock lock(&mu);
  return Settings{currentThresh, currentPaused};
}

void startHitTask(const HitCallback& onHit, double magnitude) {
  try {
    std::thread([onHit, magnitude] { onHit(magnitude); }).detach();
  } catch (const std::system_error& e) {
    base::Log(std::string("hit task failed to start: ") + e.what());
  }
}

// Sleeps after a batch that read `samples` samples.
void pause(size_t samples) EXCLUDES(sleepMu) {
  if (samples != 0 || !sensorMissing.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(PollInterval);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + NoSensorPollInterval;
  base::MutexLock lock(&sleepMu);
  while (!stopRequested && std::chrono::steady_clock::now() < deadline) waitForStop(deadline);
}

void detect(motion::shm::RingBuffer* r, HitCallback onHit, std::function<Clock::time_point()> now,
            std::function<void(motion::shm::RingBuffer*)> hook) {
  if (hook) hook(r);
  Detection state;
  // Priming: the first batch only sets the sample the next one is compared
  // with.
  bool primed = false;
  while (isRunning.load(std::memory_order_acquire) && !primed) {
    motion::shm::ReadResult got = r->ReadNew(lastTotal, Scale);
    if (!got.samples.empty()) {
      state.lastSample = got.samples.back();
      lastTotal = got.total;
      primed = true;
    }
    batches.fetch_add(1, std::memory_order_release);
    if (!primed) pause(0);
  }
  while (isRunning.load(std::memory_order_acquire)) {
    motion::shm::ReadResult got = r->ReadNew(lastTotal, Scale);
    lastTotal = got.total;
    for (const motion::shm::Sample& s : got.samples) {
      const Clock::time_point at = now ? now() : Clock::now();
      std::optional<double> hit = JudgeSample(state, s, readSettings());
      // The dead time: the microphone may have heard the same slap a moment ago.
      if (hit && TryAcceptHit(at) && onHit) startHitTask(onHit, *hit);
    }
    batches.fetch_add(1, std::memory_order_release);
    pause(got.samples.size());
  }
}

void runReader(motion::sensor::Config cfg, internal::ReaderFn reader) {
  base::Status st = reader ? reader(cfg) : motion::RunSource(cfg);
  if (!st.ok()) base::Log("Sensor failed to run: " + st.message());
}

base::Status threadFailure(const char* which, const std::system_error& e) {
  return base::Status::Wrap(base::Code::System, std::string("starting the ") + which + " thread",
                            base::Status::FromErrno(e.code().value()));
}

// Undoes a Start that got as far as creating the ring.
void dropRing() {
  ringView.store(nullptr);
  // Both ignored: the ring was never used, and the caller reports the
  // failure that brought us here.
  (void)ring->Close();
  (void)ring->Unlink();
  ring.reset();
}

}  // namespace

void UpdateConfig(double threshold, bool paused) {
  base::MutexLock lock(&mu);
  currentThresh = threshold;
  currentPaused = paused;
}

base::Status Start(double threshold, HitCallback onHit, std::function<void()> onSensorNotFound) {
  if (isRunning.load()) return base::Status();
  if (readerDetached) {
    return base::Status::Error(base::Code::Unavailable, "sensor reader cannot restart after stop");
  }
  UpdateConfig(threshold, false);

  base::Status st = motion::shm::CreateOwnRing(RingName, &ring);
  if (!st.ok()) {
    ring.reset();
    return st;
  }

  // The ring is new and empty, so counting starts again from zero. (A count
  // left over from an earlier ring would hide that many new samples.)
  lastTotal = 0;

  // The detection thread first: it can still be stopped and joined if the
  // reader's thread cannot be had, while the reader, once started, cannot.
  isRunning.store(true, std::memory_order_release);
  sensorMissing.store(false);
  {
    base::MutexLock lock(&sleepMu);
    stopRequested = false;
  }
  batches.store(0);
  ringView.store(ring.get());
  try {
    detectionThread = std::thread(detect, ring.get(), std::move(onHit), clockOverride, primingHook);
  } catch (const std::system_error& e) {
    isRunning.store(false, std::memory_order_release);
    dropRing();
    return threadFailure("detection", e);
  }

  motion::sensor::Config cfg;
  cfg.AccelRing = ring.get();
  cfg.SensorNotFound = [report = std::move(onSensorNotFound)] {
    sensorMissing.store(true, std::memory_order_relaxed);
    if (report) report();
  };
  // The reader keeps its operating-system thread for good: its devices are
  // scheduled on that thread's run loop. Nobody joins it.
  try {
    std::thread(runReader, cfg, readerOverride).detach();
  } catch (const std::system_error& e) {
    isRunning.store(false, std::memory_order_release);
    detectionThread.join();
    dropRing();
    return threadFailure("sensor reader", e);
  }
  if (!readerOverride) readerStarted = true;
  return base::Status();
}

void Stop() {
  isRunning.store(false, std::memory_order_release);
  {
    base::MutexLock lock(&sleepMu);
    stopRequested = true;
  }
  sleepCv.SignalAll();
  // After the join no read of the ring is in progress; after the detach no
  // report handler writes into it. Only then may the mapping go away.
  if (detectionThread.joinable()) detectionThread.join();
  ringView.store(nullptr);
  if (ring) {
    motion::DetachSource();
    readerDetached = readerStarted;
    // Both ignored: Stop runs on the way out and has nobody to report to. A
    // mapping that failed to go is released when the process ends, and a
    // name that failed to go is removed by the next daemon's Start before it creates
    // the ring again.
    (void)ring->Close();
    (void)ring->Unlink();
  }
}

namespace internal {
void SetReaderForTesting(ReaderFn reader) { readerOverride = std::move(reader); }
void SetClockForTesting(std::function<Clock::time_point()> now) { clockOverride = std::move(now); }
void SetPrimingHookForTesting(std::function<void(motion::shm::RingBuffer*)> hook) {
  primingHook = std::move(hook);
}
motion::shm::RingBuffer* RingForTesting() { return ringView.load(); }
uint64_t BatchesForTesting() { return batches.load(std::memory_order_acquire); }
}  // namespace internal

}  // namespace vorple::sensor
