// SoundConverter: resamples a sound to the output's rate and lays it out as
// stereo while its samples arrive, block by block, so that converting a
// long sound holds no more than one block of the input besides the result.
//
// One converter serves one sound and one thread at a time; separate
// converters may run on separate threads.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_SOUND_CONVERTER_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_SOUND_CONVERTER_H_

#include <cstddef>
#include <memory>

#include "base/status.h"
#include "daemon/internal/audio/sound.h"

namespace vorple::audio {

class SoundConverter {
 public:
  SoundConverter();
  ~SoundConverter();
  SoundConverter(const SoundConverter&) = delete;
  SoundConverter& operator=(const SoundConverter&) = delete;

  // Starts a sound of `channels` (1 or 2) at `inRate`, to be converted to
  // `rate`. `expectedFrames` is the length the input will have when it is
  // known (0 when not): the result is then reserved at its exact size, so
  // it never grows through copies of twice its size. Invalid when SDL
  // cannot build the conversion.
  base::Status Start(int inRate, int channels, int rate, size_t expectedFrames);

  // Adds `frames` interleaved frames of the input.
  base::Status Put(const float* samples, size_t frames);

  // The whole sound at `rate` in stereo, of floor(frames * rate / inRate)
  // frames, held in a buffer of exactly its size. The converter is spent.
  base::Status Finish(Sound* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_SOUND_CONVERTER_H_
