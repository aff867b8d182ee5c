// Output: the process's one audio stream, which pulls signed 16-bit stereo
// blocks from a Mixer while something sounds and is stopped while nothing
// does. A stopped stream costs no wake-ups in the daemon and shows the sound
// server no running stream, so the device may power down; a hit starts it
// again, and the first frame the server asks for holds the hit's sound.
//
// Each backend has a folder of its own (pulse/, pipewire/, coreaudio/) and
// fills one table of entry points (output_backend.h); output.cc makes these
// calls through the table of the backend that plays. The platform's
// selection file, chosen by the build, picks it: on macOS
// output_selection-darwin.cc takes Core Audio; on Linux
// output_selection-linux.cc picks at start-up between a native PipeWire
// stream and a PulseAudio one.
//
// Threads: OpenOutput and StartOutput are called once, from the thread that
// runs the player's Init. WakeOutput may be called from any thread, by every
// hit. SuspendOutput and ResumeOutput come from the system-sleep watcher's
// thread. The rest may be called from any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_OUTPUT_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_OUTPUT_H_

#include <cstdint>

#include "base/status.h"
#include "daemon/internal/audio/mixer.h"

namespace vorple::audio {

enum class SampleFormat { S16LE };

// The stream's format as the platform granted it.
struct OutputSpec {
  int rate = 0;
  int channels = 0;
  SampleFormat format = SampleFormat::S16LE;
  int samples = 0;      // frames in the device queue, and the mixer's block
  int bufferBytes = 0;  // bytes of one such block
  // False when the sound service could not be reached at the start: the
  // output keeps trying in the background and plays once it is there.
  bool connected = true;
};

// Total buffering between a hit and the speaker: 40 ms of frames, in integer
// arithmetic so every rate gives a whole number. Half of it is the device
// queue, half the block the mixer fills.
inline int64_t TotalBufferFrames(int rate) { return int64_t{rate} * 40000000 / 1000000000; }

// The stream every output sets up at `rate`: stereo, signed 16-bit, with a
// device queue of half the total buffering.
inline OutputSpec StreamSpec(int rate) {
  const int queue = static_cast<int>(TotalBufferFrames(rate) / 2);
  return OutputSpec{.rate = rate,
                    .channels = 2,
                    .format = SampleFormat::S16LE,
                    .samples = queue,
                    .bufferBytes = queue * 4};
}

// How long the stream keeps running after the last sound ended. Slaps come
// in bursts a second or so apart; a stream that stayed up across a burst
// spares the server a stop and a start per slap, and 2 s of silent blocks
// cost almost nothing. A stopped stream starts again as fast as a running
// one takes a new sound, so a longer grace would buy no promptness.
inline constexpr int64_t IdleGraceMs = 2000;

// Connects to the platform's sound service, sets up a stopped stream of
// StreamSpec(rate) and sets *obtained to that spec. Waits a bounded time
// only. Where the service is a separate server (Linux), one that is not
// there yet, or does not answer in time, is tried again in the background,
// and *obtained says it is not connected yet. Unavailable when the output
// cannot exist at all (no device, no sound loop).
base::Status OpenOutput(int rate, OutputSpec* obtained);

// Hands the stream its mixer, which must live as long as the process. The
// stream stays stopped until the first WakeOutput.
void StartOutput(Mixer* mixer);

// Called after a sound was added to the mixer: starts the stream if it is
// stopped. Never waits for the sound service: when the stream is not ready
// (the service went away, or is still answering), a connection is started
// if none is under way, and the sound plays once the stream is ready if
// that is soon enough, or is dropped.
void WakeOutput();

// The system is about to sleep: stop the stream at once, dropping whatever
// plays, and keep it stopped until ResumeOutput.
void SuspendOutput();

// The system woke: forget sounds from before the sleep and let the next hit
// start the stream again, on a fresh connection if the old one was lost.
void ResumeOutput();

// Whether the stream is running (started and not yet stopped again).
bool OutputRunningForTesting();

// The number of blocks the stream has pulled so far.
uint64_t PulledBlocksForTesting();

// How often the stream reported running dry while it played (each a gap
// heard as a crackle), since the process started: the server's underflow
// notices for the PulseAudio stream, graph cycles that went by without the
// PipeWire one (or found it no free buffer). Zero where the platform does
// not tell.
uint64_t OutputUnderruns();

// Closes the stream and the connection, so a test can open them again.
void CloseOutputForTesting();

// Replaces IdleGraceMs, so a test can see a stop without waiting for it.
void SetIdleGraceForTesting(int64_t ms);

// Runs the running stream's idle check now, as its own timer or the
// server's next request would: it stops the stream when the mixer has been
// silent for the grace.
void CheckIdleForTesting();

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_OUTPUT_H_
