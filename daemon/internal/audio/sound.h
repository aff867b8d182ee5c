// Sound: one decoded hit sound held in memory, and the two steps that make
// it: decoding a WAV file's bytes and converting the result to the format of
// the audio output.
//
// A Sound is immutable once built and may then be read from any thread.
// DecodeWav and ConvertSound are pure functions of their arguments; any
// thread may call them (they use SDL's converter, which need no SDL_Init).
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_SOUND_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_SOUND_H_

#include <cstddef>
#include <vector>

#include "base/status.h"
#include "daemon/sounds/embedded_fs.h"

namespace vorple::audio {

struct Sound {
  int rate = 0;      // frames per second
  int channels = 0;  // 1 or 2
  size_t frames = 0;
  // frames * channels interleaved samples, each in -1..1.
  std::vector<float> samples;
};

// Decodes a RIFF/WAVE file of signed 16-bit little-endian PCM with one or two
// channels; chunks other than "fmt " and "data" are skipped. Samples are
// scaled by 1/32768. Any other format, or a damaged file, is Invalid.
base::Status DecodeWav(EmbeddedFS::Bytes bytes, Sound* out);

// `in` resampled to `rate` and laid out as stereo (a mono sound is copied to
// both channels), held in a buffer of exactly its size; see SoundConverter,
// which converts a sound as it is decoded. The length scales exactly with
// the rate ratio, so nothing is lost at the end. Invalid when SDL cannot
// build the conversion.
base::Status ConvertSound(const Sound& in, int rate, Sound* out);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_SOUND_H_
