// What the machine itself plays, as onsets: the listener feeds it the
// reference (the default output's monitor) and asks, for each slap the
// microphone heard, whether the playback explains it: an onset in the
// reference shortly before, within the time the sound takes from the
// output to the microphone (the output's buffering, the room's echo).
// Music, a call, a notification or the daemon's own hit sound then give no
// hit, while a slap during them still does, unless it falls right after
// one of their onsets.
//
// An onset is a 2.5 ms block, high-passed at 60 Hz as the microphone's
// detector is, 10 dB above an adaptive floor (falling to
// quiet within ~20 ms, rising to loud over ~1 s) and above -50 dBFS; only
// the times of the last few onsets are kept, no samples.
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

  // Takes `n` samples whose last one arrived at `arrived`.
  void Feed(const int16_t* samples, size_t n, Clock::time_point arrived);

  // Whether the playback had an onset within Reach before `decided`.
  bool Explains(Clock::time_point decided) const;

  // Whether the playback was audible (above -50 dBFS) within the 50 ms
  // before `now`.
  bool Sounding(Clock::time_point now) const;

 private:
  static constexpr int Block = 40;
  static constexpr size_t Kept = 16;

  std::array<Clock::time_point, Kept> onsets_{};
  size_t count_ = 0;             // onsets seen so far
  Clock::time_point audible_{};  // the last audible block
  double energy_ = 0;
  int filled_ = 0;
  double floor_ = 1e-5;                      // from quiet: the first sound played is an onset
  double highPassIn_ = 0, highPassOut_ = 0;  // the high-pass's last sample in and out
};

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_REFERENCE_ONSETS_H_
