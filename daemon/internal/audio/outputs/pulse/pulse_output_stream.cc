// The PulseAudio output's stream: what it writes, when it is corked, and
// how often it ran dry.
//
// The stream is corked while nothing sounds. A corked stream gets no write
// requests, so the loop thread sleeps in poll with nothing to wake it, and
// the server sees the stream as stopped and may suspend the sink. A hit
// uncorks it; the server then asks for a full queue at once and the first
// frames it gets are the hit's.
//
// Everything here runs with the loop's lock held (see pulse_output_state.h).
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "base/log.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/pulse/pulse_output_state.h"

namespace vorple::audio::pulse_output::detail {
namespace {

int64_t graceFrames(int rate) { return int64_t{rate} * IdleGrace() / 1000; }

// Hands `bytes` to the server's queue in the blocks it lends, `write(data,
// frames)` filling each. Requires the loop's lock.
template <typename Write>
void writeBlocksLocked(pa_stream* stream, size_t bytes, Write write) {
  while (bytes >= 4) {
    void* data = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr) return;
    n = std::min(n, bytes) / 4 * 4;
    if (n == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    write(static_cast<int16_t*>(data), n / 4);
    pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= n;
  }
}

// Mixes `bytes` of the stream into the server's queue. Requires the loop's
// lock. Mixing is the only work besides handing the blocks over: no
// allocation of ours, no logging, and no wait on the mixer's lock (a busy
// one gives a block of silence, and the sound follows in the next).
void fillLocked(pa_stream* stream, size_t bytes) {
  writeBlocksLocked(stream, bytes, [](int16_t* data, size_t frames) {
    bool sounded = false;
    if (pulse.mixer != nullptr) {
      sounded = pulse.mixer->Mix(data, frames);
    } else {
      std::memset(data, 0, frames * 4);
    }
    pulse.silentFrames = sounded ? 0 : pulse.silentFrames + static_cast<int64_t>(frames);
    pulledBlocks.fetch_add(1, std::memory_order_relaxed);
  });
}

// A starting stream's first frames are silence. To start at once, the
// server rewinds the sink over what it had already rendered ahead, and the
// frames it rewinds over never reach the sink's monitor (and on some
// devices are lost): a sound at the very front would lose its first few
// milliseconds. Measured on a null sink with this queue: 5 ms of lead-in
// still lost a few frames, 10 ms (half the queue) lost none.
size_t leadInBytes() { return static_cast<size_t>(TotalBufferFrames(pulse.rate) / 4) * 4; }

void writeSilenceLocked(pa_stream* stream, size_t bytes) {
  writeBlocksLocked(stream, bytes,
                    [](int16_t* data, size_t frames) { std::memset(data, 0, frames * 4); });
}

}  // namespace

// Requires the loop's lock. The queue holds only silence by now (nothing
// sounded for the whole grace), so flushing it cuts nothing; it makes the
// next start begin with the next hit instead of stale silence.
void stopLocked() {
  setRunningLocked(false);
  pulse.silentFrames = 0;
  // Once per stop, not per gap: enough to see that a machine crackles.
  const uint64_t dry = underruns.load(std::memory_order_relaxed);
  if (dry != pulse.underrunsLogged) {
    base::Log("audio: the server's queue ran dry " + std::to_string(dry - pulse.underrunsLogged) +
              " times while the stream played (" + std::to_string(dry) + " in all)");
    pulse.underrunsLogged = dry;
  }
  if (pulse.stream == nullptr) return;
  dropOperation(pa_stream_cork(pulse.stream, 1, nullptr, nullptr));
  dropOperation(pa_stream_flush(pulse.stream, nullptr, nullptr));
}

// Uncorks the ready stream. Requires the loop's lock. The queue is empty
// (flushed at the stop, or never filled): fill it now, so the hit's sound
// is near its front, then let it play.
void startLocked() {
  setRunningLocked(true);
  const size_t writable = pa_stream_writable_size(pulse.stream);
  if (writable != static_cast<size_t>(-1)) {
    const size_t lead = std::min(writable, leadInBytes());
    writeSilenceLocked(pulse.stream, lead);
    fillLocked(pulse.stream, writable - lead);
  }
  dropOperation(pa_stream_cork(pulse.stream, 0, nullptr, nullptr));
}

// The server found the queue empty while the stream played: a gap, heard
// as a crackle. Counted only; a log line per gap would flood a loaded
// machine's journal.
void onUnderflow(pa_stream*, void*) { underruns.fetch_add(1, std::memory_order_relaxed); }

// Runs on the loop thread whenever the server wants `bytes` more. A stopped
// stream leaves the request unanswered: the server asks for a queue's worth
// when the stream is made and after each flush, and silence written then
// would play ahead of the next hit. The start fills the queue instead.
void onWritable(pa_stream* stream, size_t bytes, void*) {
  if (!pulse.running) return;
  fillLocked(stream, bytes);
  checkIdleLocked();
}

// Requires the loop's lock.
void checkIdleLocked() {
  if (pulse.running && pulse.silentFrames >= graceFrames(pulse.rate)) stopLocked();
}

}  // namespace vorple::audio::pulse_output::detail
