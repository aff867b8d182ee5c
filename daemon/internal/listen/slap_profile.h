// This laptop's slap, learnt from three of them: how loud it reaches the
// microphone, where it puts its energy (the shares below ~500 Hz and above
// ~3 kHz) and how it dies away within the detector's window. A few numbers,
// never audio. SlapLearner turns what the detector measured at onsets into
// a profile; ImpactDetector::SetProfile then takes what matches it, in
// place of the low-share rule that fits one kind of body.
//
// SlapProfile itself is in impact_detector.h.
//
// Threads: a SlapLearner belongs to one thread (the capture's); Matches is
// a pure function.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_SLAP_PROFILE_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_SLAP_PROFILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/internal/listen/impact_detector.h"

namespace vorple::listen {

// Whether an onset's shape is this laptop's slap: its shares and decay
// within the learnt slaps' range and some room beside (0.1 of the shares,
// 4 dB of decay), its attack no more than 4 dB slower than the slowest, and
// its peak no more than 12 dB under the softest.
bool Matches(const SlapProfile& profile, const OnsetFeatures& f);

// The profile as the app keeps and sends it: its eight numbers in the
// struct's order, separated by single spaces ("0.42 0.1 0.3 ...").
std::string ProfileText(const SlapProfile& profile);
// The profile of such a text; nothing for one that is not exactly eight
// finite numbers, or whose numbers are no profile (a peak outside (0, 1],
// a share outside [0, 1] or a range upside down).
std::optional<SlapProfile> ParseProfile(std::string_view text);

// Learns a profile from one calibration: given every onset the detector
// judged (Consider) and the same samples the detector was fed (Feed).
class SlapLearner {
 public:
  static constexpr int Slaps = 3;
  // A blow quieter than this (-20 dBFS) reaches the microphone too faintly
  // to tell from the room: "slap a little harder".
  static constexpr double QuietPeak = 0.1;

  enum class Heard { nothing, slap, tooQuiet };

  // `start`: how many samples the detector had been fed before the
  // learner's first, since the detector counts an onset's place from its
  // own first sample (a calibration may begin while it listens).
  explicit SlapLearner(uint64_t start = 0) : fed_(start), first_(start) {}

  // An onset the detector judged: a candidate when it has a blow's shape on
  // any body (a sharp onset standing out of the room, no step). Says
  // whether it was taken as one.
  bool Consider(const OnsetFeatures& f);
  // Takes the next samples, the same the detector was fed, and after it:
  // the detector judges an onset some 15 ms after it began, so the start
  // of a candidate was fed before it was considered. Says what was heard
  // once a candidate's 150 ms are in: a slap when it died away within them
  // (a word or a note goes on; a slap on the body is over) and agrees with
  // the slaps taken before it; a slap's shape too faint to learn from is
  // tooQuiet.
  Heard Feed(const int16_t* samples, size_t n);
  int Count() const { return static_cast<int>(taken_.size()); }
  // Once Slaps slaps agree.
  std::optional<SlapProfile> Profile() const;

 private:
  Heard decide();

  // The mean squares of the last blocks, on the detector's grid of 2.5 ms
  // blocks: enough to reach back from a candidate's judgement to its onset.
  static constexpr size_t Kept = 16;

  std::vector<OnsetFeatures> taken_;
  std::optional<OnsetFeatures> pending_;
  uint64_t fed_ = 0;    // samples the detector was fed before the next one
  uint64_t first_ = 0;  // the first of them fed here
  double loudest_ = 0;  // the pending candidate's loudest 2.5 ms, mean square
  double after_ = 0;    // its energy from 50 to 150 ms after the onset
  double block_ = 0;    // the 2.5 ms block being summed
  std::array<double, Kept> blocks_{};
};
}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_SLAP_PROFILE_H_
