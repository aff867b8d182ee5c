/*
 * Keeps a fixed array of cursors over sounds owned elsewhere and turns them into 16-bit stereo on
 * demand. Add appends a cursor; Mix cuts a pull into chunks that fit the scratch buffer, and
 * mixChunk sums, advances and retires cursors. Removals close the gaps in place, so live cursors
 * stay packed at the front in order.
 */
#include "daemon/internal/audio/mixer.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace vorple::audio {

// At least one frame, since a block of 0 would leave Mix's loop taking 0 frames per pass forever.
Mixer::Mixer(size_t blockFrames) : sum_(2 * std::max<size_t>(blockFrames, 1)) {}

void Mixer::Add(const Sound* sound, float gain) {
  if (sound->frames == 0) return;
  // Taken before the lock, so waiting for a running Mix does not make the sound look younger to
  // DropAddedBefore.
  const auto now = std::chrono::steady_clock::now();
  base::MutexLock lock(&mu_);
  if (playing_ == MaxPlaying) {
    std::move(cursors_.begin() + 1, cursors_.end(), cursors_.begin());
    --playing_;
  }
  cursors_[playing_++] = Cursor{sound, 0, now, gain};
}

void Mixer::Forget(const std::vector<Sound>& sounds) {
  if (sounds.empty()) return;
  const Sound* first = sounds.data();
  const Sound* last = first + sounds.size();
  base::MutexLock lock(&mu_);
  size_t kept = 0;
  for (size_t c = 0; c < playing_; ++c) {
    // Matches by address, so `sounds` must still be the storage that Add was given; std::less
    // orders even pointers into unrelated arrays.
    if (std::less<const Sound*>()(cursors_[c].sound, first) ||
        !std::less<const Sound*>()(cursors_[c].sound, last))
      cursors_[kept++] = cursors_[c];
  }
  playing_ = kept;
}

size_t Mixer::Playing() {
  base::MutexLock lock(&mu_);
  return playing_;
}

void Mixer::Clear() {
  base::MutexLock lock(&mu_);
  playing_ = 0;
}

void Mixer::DropAddedBefore(std::chrono::steady_clock::time_point t) {
  base::MutexLock lock(&mu_);
  auto end = std::remove_if(cursors_.begin(), cursors_.begin() + static_cast<long>(playing_),
                            [t](const Cursor& c) { return c.added < t; });
  playing_ = static_cast<size_t>(end - cursors_.begin());
}

bool Mixer::Mix(int16_t* out, size_t frames) {
  if (stallMs_.load(std::memory_order_relaxed) != 0) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(stallMs_.exchange(0, std::memory_order_relaxed)));
  }
  if (!mu_.TryLock()) {
    std::fill_n(out, 2 * frames, int16_t{0});
    return false;
  }
  // Read before mixing, because mixChunk drops cursors that end in this block.
  const bool sounded = playing_ > 0;
  const size_t block = sum_.size() / 2;
  while (frames > 0) {
    size_t n = std::min(frames, block);
    mixChunk(out, n);
    out += 2 * n;
    frames -= n;
  }
  mu_.Unlock();
  return sounded;
}

void Mixer::mixChunk(int16_t* out, size_t frames) {
  float* sum = sum_.data();
  std::fill_n(sum, 2 * frames, 0.0f);
  const float volume = volume_.load(std::memory_order_relaxed);
  size_t kept = 0;
  for (size_t c = 0; c < playing_; ++c) {
    Cursor cur = cursors_[c];
    const Sound& s = *cur.sound;
    const float g = cur.gain * volume;
    // Cannot wrap: Add refuses empty sounds and finished cursors are dropped, so pos stays below
    // s.frames.
    const size_t n = std::min(frames, s.frames - cur.pos);
    const float* src = s.samples.data() + cur.pos * s.channels;
    if (s.channels == 2) {
      for (size_t i = 0; i < 2 * n; ++i) sum[i] += src[i] * g;
    } else {
      for (size_t i = 0; i < n; ++i) {
        sum[2 * i] += src[i] * g;
        sum[2 * i + 1] += src[i] * g;
      }
    }
    cur.pos += n;
    if (cur.pos < s.frames) cursors_[kept++] = cur;  // finished cursors drop out
  }
  playing_ = kept;
  for (size_t i = 0; i < 2 * frames; ++i) {
    // Without the clamp, a sum such as 1.25 would overflow int16_t in the cast.
    float v = std::clamp(sum[i], -1.0f, 1.0f);
    out[i] = static_cast<int16_t>(v * 32767.0f);  // the cast truncates toward zero
  }
}

}  // namespace vorple::audio
