// What the machine itself plays, as onsets: the listener feeds it the
// reference (the default output's monitor) and asks, for each slap the
// microphone heard, whether the playback explains it: an onset in the
// reference shortly before, within the time the sound takes from the
// output to the microphone (the output's buffering, the room's echo).
// Music, a call, a notification or the daemon's own hit sound then give no
// hit, while a slap during them still does, unless it falls right after
// one of their onsets and is no louder than that playback could make it.
//
// How loud the playback comes through is learnt from the microphone too:
// the coupling, the microphone's level over the reference's (both smoothed
// over ~50 ms, high-passed alike) while the playback sounds. A slap heard
// right after an onset of the playback is still a slap when its loudest
// block stands Margin above the coupling times the reference's loudest
// block within Reach; so a dense sound, with an onset every few tens of
// milliseconds, leaves room for slaps. Until the coupling is known (the
// first 100 ms of playback of a stream) timing alone decides.
//
// An onset is a 2.5 ms block, high-passed at 60 Hz as the microphone's
// detector is, 10 dB above an adaptive floor (falling to
// quiet within ~20 ms, rising to loud over ~1 s) and above -50 dBFS; only
// the times of the last few onsets and the levels of the last blocks are
// kept, no samples.
//
// Threads: one (the capture's), which both feeds and asks.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_REFERENCE_ONSETS_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_REFERENCE_ONSETS_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vorple::listen {

class ReferenceOnsets {
 public:
  using Clock = std::chrono::steady_clock;

  // How long before a slap's decision an onset of the playback explains
  // it: the detector's 25 ms from onset to decision, the output's buffering
  // and a room's echo.
  static constexpr std::chrono::milliseconds Reach{270};

  // How far, as a ratio of mean squares, a slap must stand above what the
  // playback could make of it at the microphone.
  static constexpr double Margin = 10.0;  // 10 dB

  // Takes `n` samples of the reference whose last one arrived at `arrived`.
  void Feed(const int16_t* samples, size_t n, Clock::time_point arrived);

  // Takes `n` samples of the microphone, for the coupling and the level of
  // what it just heard.
  void FeedMicrophone(const int16_t* samples, size_t n);

  // Whether the playback had an onset within Reach before `decided` and,
  // once the coupling is known, could have made what the microphone heard
  // in the last 40 ms.
  bool Explains(Clock::time_point decided) const;

  // Whether the playback was audible (above -50 dBFS) within the 50 ms
  // before `now`.
  bool Sounding(Clock::time_point now) const;

  // Whether the playback was audible at `since` or later.
  bool AudibleSince(Clock::time_point since) const {
    return audible_ != Clock::time_point{} && audible_ >= since;
  }

 private:
  static constexpr int Block = 40;
  static constexpr size_t Kept = 16;

  // A first-order high-pass at 60 Hz, summing each block's energy.
  struct Blocks {
    double in = 0, out = 0;  // the last sample in and out
    double energy = 0;
    int filled = 0;
  };
  // Feeds `x` to `b`; returns whether a block was completed, its mean
  // square in `*mean`.
  static bool Step(Blocks& b, double x, double* mean);

  // Blocks of the reference kept for the loudest within Reach: 320 ms.
  static constexpr size_t KeptBlocks = 128;
  // The microphone's blocks kept for what it just heard: 40 ms.
  static constexpr size_t HeardBlocks = 16;
  // The stretch of playback the coupling must hold over before it rises.
  static constexpr size_t RiseBlocks = 40;

  std::array<Clock::time_point, Kept> onsets_{};
  size_t count_ = 0;             // onsets seen so far
  Clock::time_point audible_{};  // the last audible block
  Blocks reference_, microphone_;
  double floor_ = 1e-5;  // from quiet: the first sound played is an onset

  std::array<double, KeptBlocks> levels_{};  // the reference's last blocks
  std::array<Clock::time_point, KeptBlocks> levelTimes_{};
  size_t levelCount_ = 0;
  std::array<double, HeardBlocks> heard_{};  // the microphone's last blocks
  size_t heardCount_ = 0;

  double referenceSmooth_ = 0, microphoneSmooth_ = 0;
  // The coupling's natural log, over the audible blocks seen so far.
  std::array<double, RiseBlocks> ratios_{};
  size_t ratioCount_ = 0;
  double coupling_ = 0;
};

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_REFERENCE_ONSETS_H_
