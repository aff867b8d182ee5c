// The output on Linux when the sound server is PipeWire: one PipeWire
// playback stream, mixed straight from the graph's cycle. Through PipeWire's
// PulseAudio server a sound waits behind that server's own queue (at least
// three of its 5 ms requests) and then a graph cycle; here it waits for the
// next cycle only.
//
// This file has the backend's entry points, the module-level state and
// the loop's timers; the stream's cycle, start and stop are in
// pipewire_output_stream.cc, the connection to the server in
// pipewire_output_connection.cc. The entry points take the loop's lock
// around each use of the state (see pipewire_output_state.h).
#include "daemon/internal/audio/outputs/pipewire/pipewire_output.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <ctime>

#include "base/status.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/output_backend.h"
#include "daemon/internal/audio/outputs/pipewire/pipewire_output_state.h"

namespace vorple::audio::pipewire_output {
namespace detail {

PipeWire& pw = *new PipeWire;  // never freed: the loop may outlive statics
std::atomic<bool> runningFlag{false};
std::atomic<uint64_t> pulledBlocks{0};
std::atomic<uint64_t> underruns{0};
std::atomic<spa_io_position*> position{nullptr};

pw_loop* loopOf() { return pw_thread_loop_get_loop(pw.loop); }

// Arms `*timer` (made on first use) to call `cb` once in `ms`. Requires the
// loop's lock.
void armTimer(spa_source** timer, int64_t ms, void (*cb)(void*, uint64_t)) {
  if (*timer == nullptr) *timer = pw_loop_add_timer(loopOf(), cb, nullptr);
  if (*timer == nullptr) return;
  timespec value{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1000000 + 1)};
  timespec interval{0, 0};
  pw_loop_update_timer(loopOf(), *timer, &value, &interval, false);
}

void cancelTimer(spa_source* timer) {
  if (timer == nullptr) return;
  timespec zero{0, 0};
  pw_loop_update_timer(loopOf(), timer, &zero, &zero, false);
}

void setRunningLocked(bool running) {
  pw.running = running;
  runningFlag.store(running, std::memory_order_release);
}

}  // namespace detail

using namespace detail;

namespace {

constexpr int64_t OpenWaitMs = 1000;
constexpr int64_t StopWaitMs = 1000;

// Waits on the loop, whose lock the caller holds, until `done()` or `ms`.
template <typename Done>
bool waitLocked(Done done, int64_t ms) {
  timespec until;
  pw_thread_loop_get_time(pw.loop, &until, ms * SPA_NSEC_PER_MSEC);
  while (!done()) {
    if (pw_thread_loop_timed_wait_full(pw.loop, &until) != 0) break;
  }
  return done();
}

}  // namespace

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  if (pw.loop == nullptr) {
    pw_init(nullptr, nullptr);
    // PipeWire's own warnings (a desktop without a real-time grant, say)
    // would land between the daemon's dated log lines; its errors stay.
    pw_log_set_level(SPA_LOG_LEVEL_ERROR);
    pw.loop = pw_thread_loop_new("audio-out", nullptr);
    if (pw.loop == nullptr) {
      return base::Status::Error(base::Code::Unavailable, "starting the sound loop");
    }
    // The real-time client settings: the data thread that runs the process
    // callback gets a real-time priority where the system grants one.
    pw.context = pw_context_new(
        loopOf(), pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (pw.context == nullptr || pw_thread_loop_start(pw.loop) < 0) {
      if (pw.context != nullptr) pw_context_destroy(pw.context);
      pw_thread_loop_destroy(pw.loop);
      pw.context = nullptr;
      pw.loop = nullptr;
      return base::Status::Error(base::Code::Unavailable, "starting the sound loop");
    }
  }
  pw_thread_loop_lock(pw.loop);
  pw.rate = rate;
  connectLocked();
  waitLocked([] { return pw.link != Link::Connecting; }, OpenWaitMs);
  *obtained = StreamSpec(rate);
  obtained->connected = pw.link == Link::Ready;
  pw_thread_loop_unlock(pw.loop);
  return {};
}

void StartOutput(Mixer* mixer) { pw.mixer.store(mixer, std::memory_order_release); }

void WakeOutput() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  if (!pw.suspended && pw.mixer.load(std::memory_order_acquire) != nullptr) {
    pw.silentFrames.store(0, std::memory_order_relaxed);
    switch (pw.link) {
      case Link::Ready:
        if (!pw.running) startLocked();
        break;
      case Link::Connecting:
        break;
      case Link::Down:
        connectLocked();
        break;
    }
  }
  pw_thread_loop_unlock(pw.loop);
}

void SuspendOutput() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  pw.suspended = true;
  if (pw.running) {
    stopLocked();
    // Sleep waits for this: the server has handled the deactivation once
    // it answers a sync sent after it.
    if (pw.core != nullptr && pw.link == Link::Ready) {
      pw.synced = false;
      pw.syncSeq = pw_core_sync(pw.core, PW_ID_CORE, 0);
      waitLocked([] { return pw.synced || pw.link != Link::Ready; }, StopWaitMs);
    }
  }
  pw_thread_loop_unlock(pw.loop);
}

void ResumeOutput() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  pw.suspended = false;
  if (Mixer* mixer = pw.mixer.load(std::memory_order_acquire)) mixer->Clear();
  pw.retryMs = RetryFirstMs;
  connectLocked();
  pw_thread_loop_unlock(pw.loop);
}

bool OutputRunningForTesting() { return runningFlag.load(std::memory_order_acquire); }

uint64_t PulledBlocksForTesting() { return pulledBlocks.load(std::memory_order_relaxed); }

uint64_t OutputUnderruns() { return underruns.load(std::memory_order_relaxed); }

void CloseOutputForTesting() {
  if (pw.loop != nullptr) {
    pw_thread_loop_lock(pw.loop);
    tearDownLocked();
    for (spa_source** t : {&pw.deadline, &pw.retry, &pw.idle}) {
      if (*t != nullptr) pw_loop_destroy_source(loopOf(), *t);
      *t = nullptr;
    }
    pw.retryMs = RetryFirstMs;
    pw.lossLogged = false;
    pw.suspended = false;
    pw.mixer.store(nullptr, std::memory_order_release);
    pw_thread_loop_unlock(pw.loop);
    pw_thread_loop_stop(pw.loop);
    pw_context_destroy(pw.context);
    pw_thread_loop_destroy(pw.loop);
    pw.context = nullptr;
    pw.loop = nullptr;
  }
  pulledBlocks.store(0, std::memory_order_relaxed);
}

void CheckIdleForTesting() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  checkIdleLocked();
  pw_thread_loop_unlock(pw.loop);
}

const OutputBackend Backend = {
    .name = "pipewire",
    .open = OpenOutput,
    .start = StartOutput,
    .wake = WakeOutput,
    .suspend = SuspendOutput,
    .resume = ResumeOutput,
    .runningForTesting = OutputRunningForTesting,
    .pulledBlocksForTesting = PulledBlocksForTesting,
    .underruns = OutputUnderruns,
    .closeForTesting = CloseOutputForTesting,
    .checkIdleForTesting = CheckIdleForTesting,
};

}  // namespace vorple::audio::pipewire_output
