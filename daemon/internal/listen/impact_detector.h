// The microphone's slap detector: finds impacts on the laptop's body in a
// stream of 16 kHz mono samples.
//
// A high-pass at 60 Hz (fourth order) comes first, so a decoder's DC step
// or the room's rumble carries little to the features, all taken after it.
// An energy envelope over 2.5 ms blocks against an adaptive floor finds
// onsets; the 15 ms from each onset then decide whether it was a slap:
//  - peak level: the body carries a slap to the built-in microphone far
//    louder than anything airborne; the sensitivity sets how loud;
//  - low share: a slap sets the body's low modes ringing, so over half of
//    the energy lies below 500 Hz, where key clicks, coughs and most
//    speech put a tenth to a half;
//  - rise: it starts out of the room's quiet at once, 35 dB or more above
//    the 20 ms before it, where speech and music mostly rise less than 30;
//  - no step: the unfiltered level may not move by more than 0.4 of the
//    peak, as a decoder's DC offset or a swell of rumble moves it, where a
//    slap's ringing averages out.
// docs/microphone.md has the corpus figures behind each number.
//
// Nothing is kept beyond the last 40 ms of block sums: no samples at all.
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
struct OnsetFeatures {
  uint64_t sample = 0;   // where the onset's block starts, from the first sample fed
  double peak = 0;       // of full scale
  double lowShare = 0;   // of the energy below ~500 Hz
  double riseDb = 0;     // over the 20 ms before
  double shift = 0;      // how far the unfiltered level moved, against the peak
  double decayDb = 0;    // the window's last 7.5 ms against its first, from the onset
  double highShare = 0;  // of the energy above ~3 kHz
  double attackDb = 0;   // the onset's first 5 ms against the window's loudest block
  bool slap = false;     // judged a slap at the peak threshold in force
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
  // from the reference). While it does, the rise asked of a slap is 12 dB
  // instead of 35: the playback, not the room's quiet, is what came before,
  // and the listener rejects what the playback itself explains.
  void SetPlaybackSounding(bool playing) { playing_ = playing; }

  // Called with every onset judged, slap or not; for measuring tools.
  void SetObserverForTools(void (*observe)(const OnsetFeatures&, void*), void* data) {
    observe_ = observe;
    observeData_ = data;
  }

 private:
  struct BlockSums {
    double energy = 0;  // mean square, full scale = 1
    double low = 0;     // mean square below ~500 Hz
    double high = 0;    // mean square above ~3 kHz
    double peak = 0;    // largest magnitude
    double level = 0;   // mean of the unfiltered samples
  };
  static constexpr int History = 16;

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
  double lp1_ = 0, lp2_ = 0;  // two one-pole low passes in a row
  double lp3_ = 0;            // a one-pole low pass at 3 kHz
  double floor_ = -1;         // adaptive energy floor; negative until the first block
  std::optional<uint64_t> onset_;
  uint64_t lastOnset_ = 0;
  bool anyOnset_ = false;
  bool playing_ = false;
  void (*observe_)(const OnsetFeatures&, void*) = nullptr;
  void* observeData_ = nullptr;
};

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_IMPACT_DETECTOR_H_
