// The PipeWire output's module-level state and the calls between its files:
// pipewire_output.cc (the backend's entry points, the state and the
// loop's timers), pipewire_output_stream.cc (the process callback, starting
// and stopping the stream, counting its underruns) and
// pipewire_output_connection.cc (the core and the stream's setup, retries).
//
// For those files only. Every field of PipeWire belongs to the loop's lock
// unless it is atomic: the loop thread holds the lock while it runs
// callbacks, and other threads take it around each use. The process
// callback runs on PipeWire's real-time data thread without the lock and
// touches only the atomics. Everything declared here requires the lock
// unless it says otherwise.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PIPEWIRE_PIPEWIRE_OUTPUT_STATE_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PIPEWIRE_PIPEWIRE_OUTPUT_STATE_H_

#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>

#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio::pipewire_output::detail {

enum class Link { Down, Connecting, Ready };

struct PipeWire {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook coreListener{};
  spa_hook streamListener{};
  Link link = Link::Down;
  spa_source* deadline = nullptr;  // gives up the attempt in progress
  spa_source* retry = nullptr;     // starts the next attempt
  spa_source* idle = nullptr;      // stops the running stream after the grace
  int64_t retryMs = RetryFirstMs;
  int rate = 0;
  bool running = false;
  bool suspended = false;
  bool lossLogged = false;
  int syncSeq = -1;  // the core sync a stop waits for
  bool synced = false;
  uint64_t underrunsLogged = 0;
  std::atomic<Mixer*> mixer{nullptr};
  std::atomic<int64_t> silentFrames{0};  // written by the process callback
};

extern PipeWire& pw;  // never freed: the loop may outlive statics
extern std::atomic<bool> runningFlag;
extern std::atomic<uint64_t> pulledBlocks;
extern std::atomic<uint64_t> underruns;
// The graph's clock, which PipeWire hands the stream; read by the process
// callback to tell a cycle it was too late for.
extern std::atomic<spa_io_position*> position;

// pipewire_output.cc: the loop's timers and the running flag.
pw_loop* loopOf();
// Arms `*timer` (made on first use) to call `cb` once in `ms`. Requires the
// loop's lock.
void armTimer(spa_source** timer, int64_t ms, void (*cb)(void*, uint64_t));
void cancelTimer(spa_source* timer);
void setRunningLocked(bool running);

// pipewire_output_stream.cc: the stream's cycle, start, stop and underruns.
// The stream's io_changed and process events; onProcess runs on the data
// thread, once per graph cycle while the stream runs.
void onIoChanged(void*, uint32_t id, void* area, uint32_t);
void onProcess(void* data);
// Deactivates the stream. Requires the loop's lock.
void stopLocked();
// Activates the ready stream and arms the idle check. Requires the loop's
// lock.
void startLocked();
// While the stream runs: stops it once the mixer was silent for the grace,
// or looks again when the grace could next be over. The idle timer runs it.
// Requires the loop's lock.
void checkIdleLocked();

// pipewire_output_connection.cc: the connection to the server.
// Drops the stream and the connection. Requires the loop's lock, and must
// not run inside their own callbacks.
void tearDownLocked();
// Starts an attempt unless one runs or the stream is ready; returns at once.
void connectLocked();

}  // namespace vorple::audio::pipewire_output::detail

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PIPEWIRE_PIPEWIRE_OUTPUT_STATE_H_
