// Output: the process's one audio device, opened through SDL, which pulls
// signed 16-bit stereo blocks from a Mixer on SDL's audio thread.
//
// OpenOutput and StartOutput are called once, from the thread that runs the
// player's Init; the device then stays open for the life of the process.
// PulledBlocks may be read from any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUT_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUT_H_

#include <cstdint>

#include "base/status.h"
#include "daemon/internal/audio/mixer.h"

namespace vorple::audio {

// The device's format as SDL granted it.
struct OutputSpec {
  int rate = 0;
  int channels = 0;
  uint16_t format = 0;  // an SDL_AudioFormat
  int samples = 0;      // frames per pulled block (the device queue)
  int bufferBytes = 0;  // bytes per pulled block
};

// Total buffering between a hit and the speaker: 40 ms of frames, in integer
// arithmetic so every rate gives a whole number. Half of it is the device
// queue, half the block the mixer fills.
inline int64_t TotalBufferFrames(int rate) { return int64_t{rate} * 40000000 / 1000000000; }

// Opens the default device at `rate`, stereo, signed 16-bit little-endian,
// with a block of TotalBufferFrames(rate) / 2 frames, and fills *obtained.
// The device stays silent until StartOutput. Unavailable when SDL's audio
// cannot start or the device refuses to open.
base::Status OpenOutput(int rate, OutputSpec* obtained);

// Starts pulling blocks from `mixer`, which must live as long as the process.
void StartOutput(Mixer* mixer);

// The number of blocks the device has pulled so far.
uint64_t PulledBlocks();

// Closes the device and SDL's audio, so a test can open it again.
void CloseOutputForTesting();

// Platform preparation before SDL's audio starts (keeping system audio
// libraries from writing to standard error). Idempotent.
void PrepareAudioPlatform();

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUT_H_
