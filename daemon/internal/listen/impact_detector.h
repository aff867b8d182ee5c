// The microphone's slap detector: finds impacts on the laptop's body in a
// stream of 16 kHz mono samples.
//
// A high-pass at 60 Hz (fourth order) comes first, so a decoder's DC step
// or the room's rumble carries little to the features, all taken after it.
// An energy envelope over 2.5 ms blocks finds onsets (a block 10 dB above
// an adaptive floor, low enough that a blow over music still sets one off);
// the 15 ms from each onset then decide whether it was a slap:
//  - peak level: the body carries a slap to the built-in microphone far
//    louder than anything airborne; the sensitivity sets how loud;
//  - low share: a slap sets the body's low modes ringing, so half of the
//    energy lies below 500 Hz, where chimes, key clicks, coughs and most
//    speech put little;
//  - margin: the window's loudest block stands 20 dB or more above the
//    mean of the 100 ms before it (12 dB while the machine's own playback
//    sounds), so a blow counts over whatever sounds in the room, not only
//    out of its quiet;
//  - over the recent peak: its peak stands 9 dB or more above the loudest
//    the room was in the last few seconds (that level falls by 10 dB a
//    second, and a slap's own ring does not count towards it), where a
//    word, a beat or a jingle is seldom louder than the ones before it;
//    above 3 kHz alone, both (20 dB, and 15 dB over the recent loudest
//    there) stand in for these two, so a blow over music counts where the
//    music leaves room;
//  - no step: the unfiltered level may not move by more than 0.4 of the
//    peak, as a decoder's DC offset or a swell of rumble moves it, where a
//    slap's ringing averages out;
//  - attack: the onset's first 5 ms come within 25 dB of the window's
//    loudest block, where a word or a swell can start far fainter than it
//    goes on;
//  - spectrum held: the log spectra of the 7.5 ms from the onset and of the
//    7.5 ms after correlate by no more than 0.95: a voice, a chime or a
//    note holds its harmonics from one to the next, where a blow's
//    broadband strike gives way to the body's ring (a clipped blow, whose
//    clipping's harmonics fill both, and a thump of the lowest modes alone
//    are left alone).
// docs/microphone.md has the corpus figures behind each number.
//
// Nothing is kept beyond the last 160 ms of block sums, one peak level and
// the last 15 ms of filtered samples (in memory, for the onset's spectra).
//
// Threads: an ImpactDetector belongs to one thread (the capture's);
// PeakThreshold is a pure function.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_IMPACT_DETECTOR_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_IMPACT_DETECTOR_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vorple::listen {

inline constexpr int SampleRate = 16000;

// The peak, as a fraction of full scale, that a slap must reach at a
// "sensitivity" value (0.1 to 2.0, lower is more sensitive), after the
// high-pass. Proportional, as the accelerometer's jolt threshold is to the
// blow: 0.3 × sensitivity, so 0.15 (-16.5 dBFS) at the default 0.5, 0.03 at
// 0.1 and 0.6 at 2.0;
// kept within 0.02 to 0.99 of full scale, and a value that is not a number
// reads as the default.
double PeakThreshold(double sensitivity);

// What the detector measured at one onset, for tools that tune it.
// This laptop's slap as learnt (slap_profile.h): the softest peak and the
// range of the shares and decay of the slaps learnt.
struct SlapProfile {
  double peak = 0;  // of full scale
  double lowShareMin = 0, lowShareMax = 1;
  double highShareMin = 0, highShareMax = 1;
  double decayDbMin = 0, decayDbMax = 0;
  double attackDbMin = 0;  // the slowest
};

struct OnsetFeatures {
  uint64_t sample = 0;      // where the onset's block starts, from the first sample fed
  double peak = 0;          // of full scale
  double lowShare = 0;      // of the energy below ~500 Hz
  double riseDb = 0;        // the window over the 20 ms before
  double shift = 0;         // how far the unfiltered level moved, against the peak
  double decayDb = 0;       // the window's last 7.5 ms against its first, from the onset
  double highShare = 0;     // of the energy above ~3 kHz
  double attackDb = 0;      // the onset's first 5 ms against the window's loudest block
  double marginDb = 0;      // the window's loudest block over the mean of the 100 ms before
  double overRecentDb = 0;  // the peak over the room's recent peak
  double hold = 0;          // how alike the spectra of the window's two halves after the onset are
  double flatnessDb = 0;    // the spectral flatness of the window's first half after the onset
  double highMarginDb = 0;  // the margin above ~3 kHz
  double highOverRecentDb =
      0;              // the loudest block above ~3 kHz over the room's recent loudest there
  bool slap = false;  // judged a slap at the peak threshold in force
};

class ImpactDetector {
 public:
  // Samples per block, and the blocks judged for an onset: the one before
  // it, its own and five after (17.5 ms).
  static constexpr int Block = 40;
  static constexpr int WindowBlocks = 7;

  // Takes `n` samples (any number) and returns the peak of a slap whose
  // judgement completed inside them, at most one per call; a peak at or
  // above `peakThreshold` is asked for. Slaps closer together than 20 ms
  // are one.
  std::optional<double> Feed(const int16_t* samples, size_t n, double peakThreshold);

  // Says whether the machine's own playback sounds now (the listener knows
  // from the reference). While it does, the margin asked of a slap is 12 dB
  // instead of 20, and its peak need not stand above the recent peak: the
  // playback is what came before, and the listener rejects what the
  // playback itself explains.
  void SetPlaybackSounding(bool playing) { playing_ = playing; }

  // Takes this laptop's slap as learnt (see slap_profile.h) in place of
  // the low-share rule: an onset of the same shape, no more than 12 dB
  // softer than the softest slap learnt, counts, even under the
  // sensitivity's peak; one of another shape does not. Without a profile
  // the rules above hold.
  void SetProfile(const std::optional<SlapProfile>& profile) { profile_ = profile; }

  // Called with every onset judged, slap or not: for the calibration and
  // for measuring tools.
  void SetObserver(void (*observe)(const OnsetFeatures&, void*), void* data) {
    observe_ = observe;
    observeData_ = data;
  }
  // Called by the observer: the onset it was given is taken as a blow all
  // the same (a calibration's slap), so its ring stays out of the recent
  // peak as a slap's does. Else a calibration's knocks, each judged by a
  // rule that is not yet this laptop's, raised the bar for the next: a
  // knock 0.3 s after one as loud was never heard.
  void TakeAsBlow() { takenAsBlow_ = true; }

 private:
  struct BlockSums {
    double energy = 0;  // mean square, full scale = 1
    double low = 0;     // mean square below ~500 Hz
    double high = 0;    // mean square above ~3 kHz
    double peak = 0;    // largest magnitude
    double level = 0;   // mean of the unfiltered samples
  };
  // The window and the 100 ms before it.
  static constexpr int History = 64;
  // The filtered samples from the onset's block to the window's end.
  static constexpr int Held = (WindowBlocks - 1) * Block;

  // Ends a block; returns the peak of a slap decided with it.
  std::optional<double> endBlock(double peakThreshold);
  const BlockSums& back(int k) const { return history_[(count_ - 1 - k) % History]; }

  std::array<BlockSums, History> history_{};
  uint64_t count_ = 0;  // blocks ended so far
  BlockSums current_;
  int filled_ = 0;
  struct HighPassState {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // a section's last inputs and outputs
  };
  std::array<HighPassState, 2> highPassState_{};
  std::array<float, Held> held_{};  // a ring; heldAt_ is the oldest
  int heldAt_ = 0;
  double lp1_ = 0, lp2_ = 0;  // two one-pole low passes in a row
  double lp3_ = 0;            // a one-pole low pass at 3 kHz
  double floor_ = -1;         // adaptive energy floor; negative until the first block
  double recentPeak_ = 0;     // the room's recent peak, up to the window's start
  double recentHigh_ = 0;     // the same for the energy of a block above ~3 kHz
  int ringBlocks_ = 0;        // blocks of a slap's ring left out of recentPeak_
  std::optional<uint64_t> onset_;
  uint64_t lastOnset_ = 0;
  bool anyOnset_ = false;
  bool playing_ = false;
  std::optional<SlapProfile> profile_;
  void (*observe_)(const OnsetFeatures&, void*) = nullptr;
  void* observeData_ = nullptr;
  bool takenAsBlow_ = false;
};

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_IMPACT_DETECTOR_H_
