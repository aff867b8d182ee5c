// Mixer: the list of playing sounds that the audio output pulls from.
//
// Each playing sound is a cursor (a frame position and a gain) over a shared,
// immutable Sound; starting a sound never copies its samples. Mix produces
// one block of signed 16-bit stereo: the frame-by-frame sum of all cursors,
// each sample times its cursor's gain and the volume, clamped to -1..1,
// times 32767, truncated toward zero. A mono sound feeds both
// channels. A cursor that reaches the end of its sound is dropped.
//
// Thread safety: Add may be called from any thread at any time; Mix runs on
// the output's thread, which may be the sound system's real-time thread.
// Both take the mixer's lock, and Mix holds it for the whole block, so an
// Add may wait up to one block. Mix never waits: when the lock is busy it
// gives one block of silence and the sounds resume with the next block.
// Mix allocates nothing and logs nothing: the cursors live in a fixed array
// and the sum in a scratch buffer sized at construction.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_MIXER_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_MIXER_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "daemon/internal/audio/sound.h"

namespace vorple::audio {

class Mixer {
 public:
  // Far more than hits can stack up: the detector allows one hit per 200 ms
  // and the longest sound lasts about 1.2 s.
  static constexpr size_t MaxPlaying = 64;

  // `blockFrames` sizes the scratch buffer: the frames the output usually
  // pulls at once. Larger pulls are mixed in several passes.
  explicit Mixer(size_t blockFrames);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Starts `sound` (which must outlive its playback) from its first frame.
  // When MaxPlaying sounds already play, the one started longest ago is
  // dropped to make room: the newest hit is the one the user waits to hear.
  // Empty sounds are ignored. `gain` scales this playback only.
  void Add(const Sound* sound, float gain = 1.0f) EXCLUDES(mu_);

  // Scales every playing sound from the next block on (1 is unchanged).
  void SetVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }

  // Drops every cursor over one of `sounds`, so that they may be freed.
  void Forget(const std::vector<Sound>& sounds) EXCLUDES(mu_);

  // Fills `out` with `frames` interleaved stereo frames.
  // Returns whether any sound contributed to them; false means the block is
  // pure silence. When another thread holds the lock (an Add, a Clear), the
  // block is silence at once and no cursor moves.
  bool Mix(int16_t* out, size_t frames) EXCLUDES(mu_);

  // Drops every playing sound.
  void Clear() EXCLUDES(mu_);

  // Drops the sounds added before `t`: an output that could not play for a
  // while drops the sounds whose moment has passed.
  void DropAddedBefore(std::chrono::steady_clock::time_point t) EXCLUDES(mu_);

  // The number of playing cursors.
  size_t Playing() EXCLUDES(mu_);

  // Hold the lock as a slow Add would, so a test can mix against it.
  void LockForTesting() ACQUIRE(mu_) { mu_.Lock(); }
  void UnlockForTesting() RELEASE(mu_) { mu_.Unlock(); }

  // Makes the next Mix wait `ms` first, as an output thread that was held
  // up would, so a test can see the stream run dry.
  void StallNextMixForTesting(int64_t ms) { stallMs_.store(ms, std::memory_order_relaxed); }

 private:
  struct Cursor {
    const Sound* sound;
    size_t pos;  // next frame to play
    std::chrono::steady_clock::time_point added;
    float gain;
  };

  void mixChunk(int16_t* out, size_t frames) REQUIRES(mu_);  // frames <= block

  std::atomic<int64_t> stallMs_{0};
  base::Mutex mu_;
  std::array<Cursor, MaxPlaying> cursors_ GUARDED_BY(mu_){};  // [0, playing_), oldest first
  size_t playing_ GUARDED_BY(mu_) = 0;
  std::vector<float> sum_ GUARDED_BY(mu_);  // 2 * block frames
  std::atomic<float> volume_{1.0f};
};

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_MIXER_H_
