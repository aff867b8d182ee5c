// The PipeWire output's stream: mixing in the graph's cycle, starting and
// stopping it, and counting the cycles it missed.
//
// The stream is inactive while nothing sounds: an inactive stream is not
// scheduled, so nothing in the daemon wakes, and the sink may suspend. A hit
// activates it; the first cycle that runs mixes the hit's sound at once.
//
// The process callback runs on PipeWire's real-time data thread. It only
// mixes (the mixer never waits: a block whose lock a hit holds is silence)
// and counts; it takes no lock, allocates nothing and logs nothing. Starting
// and stopping happen on the loop thread or under its lock, and a timer on
// the loop thread, armed only while the stream runs, stops it after the
// grace.
#include <pipewire/pipewire.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "base/log.h"
#include "daemon/internal/audio/outputs/pipewire/pipewire_output_state.h"

namespace vorple::audio::pipewire_output::detail {
namespace {

// The data thread's own: where the graph's clock stood at the last cycle
// this stream took part in, and how long that cycle was. A start makes the
// next cycle begin afresh (the stream missed the cycles while inactive).
uint64_t lastPosition = 0;
uint64_t lastDuration = 0;
std::atomic<bool> fresh{true};

// Whether cycles went by since the last one without this stream: the sink
// had nothing of ours for them, a gap.
bool missedCycles() {
  const spa_io_position* pos = position.load(std::memory_order_relaxed);
  if (pos == nullptr) return false;
  const uint64_t at = pos->clock.position;
  const bool missed = !fresh.exchange(false, std::memory_order_relaxed) && lastDuration != 0 &&
                      at > lastPosition + lastDuration;
  lastPosition = at;
  lastDuration = pos->clock.duration;
  return missed;
}

int64_t graceFrames() { return int64_t{pw.rate} * IdleGrace() / 1000; }

void onIdleCheck(void*, uint64_t) { checkIdleLocked(); }

}  // namespace

// Requires the loop's lock.
void checkIdleLocked() {
  if (!pw.running) return;
  const int64_t silent = pw.silentFrames.load(std::memory_order_relaxed);
  const int64_t grace = graceFrames();
  if (silent >= grace) return stopLocked();
  armTimer(&pw.idle, (grace - silent) * 1000 / pw.rate + 1, onIdleCheck);
}

void onIoChanged(void*, uint32_t id, void* area, uint32_t) {
  if (id == SPA_IO_Position) position.store(static_cast<spa_io_position*>(area));
}

// On the data thread, once per graph cycle while the stream runs.
void onProcess(void* data) {
  auto* stream = static_cast<pw_stream*>(data);
  if (missedCycles()) underruns.fetch_add(1, std::memory_order_relaxed);
  pw_buffer* b = pw_stream_dequeue_buffer(stream);
  if (b == nullptr) {
    underruns.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  spa_data& d = b->buffer->datas[0];
  if (d.data == nullptr || d.chunk == nullptr) {
    pw_stream_queue_buffer(stream, b);
    return;
  }
  uint64_t frames = d.maxsize / 4;
  if (b->requested != 0) frames = std::min<uint64_t>(frames, b->requested);
  auto* out = static_cast<int16_t*>(d.data);
  Mixer* mixer = pw.mixer.load(std::memory_order_acquire);
  bool sounded = false;
  if (mixer != nullptr) {
    sounded = mixer->Mix(out, frames);
  } else {
    std::memset(out, 0, frames * 4);
  }
  if (sounded) {
    pw.silentFrames.store(0, std::memory_order_relaxed);
  } else {
    pw.silentFrames.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed);
  }
  d.chunk->offset = 0;
  d.chunk->stride = 4;
  d.chunk->size = static_cast<uint32_t>(frames * 4);
  pulledBlocks.fetch_add(1, std::memory_order_relaxed);
  pw_stream_queue_buffer(stream, b);
}

// Requires the loop's lock.
void stopLocked() {
  setRunningLocked(false);
  cancelTimer(pw.idle);
  if (pw.stream != nullptr) pw_stream_set_active(pw.stream, false);
  const uint64_t dry = underruns.load(std::memory_order_relaxed);
  if (dry != pw.underrunsLogged) {
    base::Log("audio: the stream ran dry " + std::to_string(dry - pw.underrunsLogged) +
              " times while it played (" + std::to_string(dry) + " in all)");
    pw.underrunsLogged = dry;
  }
}

// Requires the loop's lock and a ready stream.
void startLocked() {
  setRunningLocked(true);
  pw.silentFrames.store(0, std::memory_order_relaxed);
  fresh.store(true, std::memory_order_relaxed);
  pw_stream_set_active(pw.stream, true);
  armTimer(&pw.idle, IdleGrace(), onIdleCheck);
}

}  // namespace vorple::audio::pipewire_output::detail
