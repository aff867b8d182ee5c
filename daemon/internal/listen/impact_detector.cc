#include "daemon/internal/listen/impact_detector.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "daemon/internal/listen/slap_profile.h"
#include "protocol/facts.h"

namespace vorple::listen {
namespace {

constexpr double BlockSeconds = static_cast<double>(ImpactDetector::Block) / SampleRate;
// An onset: a block 10 dB above the floor. The rules decide; a low bar only
// lets a blow over music or speech be judged at all.
constexpr double OnsetRatio = 10.0;
// The floor falls to quiet within ~20 ms and climbs to loud over ~1 s, so a
// sustained sound raises it and a slap stands out from the room's quiet.
constexpr double FloorFall = 0.1;
constexpr double FloorRise = 0.0025;
constexpr double LowShareMin = 0.5;
// The loudest block over the mean of the 100 ms before the window, as an
// energy ratio: 20 dB. A blow stands out of what sounds around it.
constexpr double MarginMin = 100.0;
constexpr int MarginBlocks = 40;
// While the machine's own playback sounds, what was before the slap is
// mostly that playback, which the reference accounts for; a slap then need
// only stand out of it.
constexpr double PlayingMarginMin = 15.85;  // 12 dB
// A slap's peak over the room's recent peak: 9 dB. The recent peak falls by
// 10 dB a second, so a blow after a few seconds of loud sound still counts,
// and is left alone for 200 ms after a slap while it rings.
constexpr double OverRecentMin = 2.818;
const double RecentPeakFall = std::pow(10.0, -10.0 / 20 * BlockSeconds);
constexpr int RingBlocks = 80;
// Over music or speech in the room, a blow with a share above 3 kHz still
// stands out there, where the room holds little: its loudest block's energy
// above 3 kHz 20 dB over the mean of the 100 ms before and 15 dB over the
// loudest the room was lately above 3 kHz (which falls by 10 dB a second as
// the recent peak does) stands in for the two rules above.
constexpr double HighOverRecentMin = 31.6;  // 15 dB
const double RecentHighFall = std::pow(10.0, -10.0 / 10 * BlockSeconds);
// A step of the unfiltered level (a decoder's DC offset, the swell of a
// rumble) moves it by most of the peak; a slap's ringing averages out to a
// fifth of it at most.
constexpr double ShiftMax = 0.4;
// A blow on the body is at its loudest within 5 ms of its first sound (the
// slowest slap of the corpora comes to -19 dB of it there); a voice, a swell
// or a jingle whose onset is a faint start of what follows is not.
constexpr double AttackMin = 0.00316;  // -25 dB
// How alike the spectra of the window's two halves after the onset may be:
// a held sound correlates by 0.97 and more, a blow mostly under 0.9.
constexpr double HoldMax = 0.95;
// A blow clipped at the input (a peak after the high-pass of 0.9 of full
// scale and more) has its clipping's harmonics in both halves, and a thump
// with nearly all of its energy in the body's lowest modes (three quarters
// below 500 Hz) rings on in both as it began: each correlates as a held
// sound does, and the rule leaves them alone.
constexpr double HoldPeakMax = 0.9;
constexpr double HoldLowShareMax = 0.75;
// A blow with little below 500 Hz (a stick, a rim, a clap, a tap on wood or
// metal) still counts when its strike is broadband: a score over the
// onset's spectral flatness, its share above 3 kHz and its attack, fitted
// by logistic regression on the tuning blows against recorded speech,
// music, desktop and game sounds and synthetic doors, coughs and typing.
// Its zero lies at a flatness of -15.7 dB for a sharp attack with nothing
// above 3 kHz; key clicks and hisses, whose energy lies high, and chimes and
// words, whose spectra are a few harmonics, stay under it.
constexpr double BroadbandPerFlatnessDb = 0.124;
constexpr double BroadbandPerHighShare = -20.3;
constexpr double BroadbandPerAttackDb = 0.046;
constexpr double BroadbandBias = 1.95;
// Onsets closer than this are one.
constexpr uint64_t OnsetGapBlocks = 8;  // 20 ms

// exp(-2π × 500 / 16000): a one-pole low pass at 500 Hz.
const double LowPassPole = std::exp(-2 * 3.14159265358979 * 500.0 / SampleRate);
// The same at 3 kHz: what it takes away is the energy above ~3 kHz.
const double HighPole = std::exp(-2 * 3.14159265358979 * 3000.0 / SampleRate);

// The high-pass: a fourth-order Butterworth as two second-order sections,
// each y = b0 (x - 2 x1 + x2) - a1 y1 - a2 y2.
struct Section {
  double b0, a1, a2;
};
Section makeSection(double hz, double q) {
  const double w = 2 * 3.14159265358979 * hz / SampleRate;
  const double alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha;
  return {(1 + std::cos(w)) / 2 / a0, -2 * std::cos(w) / a0, (1 - alpha) / a0};
}
constexpr double HighPassHz = 60;
const Section highPass[2] = {makeSection(HighPassHz, 0.54119610),
                             makeSection(HighPassHz, 1.3065630)};

double toDb(double ratio) { return 10 * std::log10(std::max(ratio, 1e-12)); }

// The spectra behind the hold rule: each half of the window after the onset
// (120 samples) under a Hann window, zero-padded to 128 points.
constexpr int Fft = 128;
constexpr int HalfSamples = (ImpactDetector::WindowBlocks - 1) * ImpactDetector::Block / 2;
// The bins compared: 125 Hz to 7.1 kHz.
constexpr int FirstBin = 1, EndBin = 58;

// An in-place radix-2 FFT of Fft points.
void fft(std::array<std::complex<double>, Fft>* a) {
  auto& x = *a;
  for (int i = 1, j = 0; i < Fft; ++i) {
    int bit = Fft >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (int len = 2; len <= Fft; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * 3.14159265358979 / len);
    for (int i = 0; i < Fft; i += len) {
      std::complex<double> wk = 1;
      for (int k = 0; k < len / 2; ++k) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

// The log power spectrum of `HalfSamples` samples from `at` of the ring
// `held` (whose oldest sample is at `oldest`), bins FirstBin to EndBin.
std::array<double, EndBin - FirstBin> logSpectrum(const float* held, int size, int oldest, int at) {
  std::array<std::complex<double>, Fft> x{};
  for (int i = 0; i < HalfSamples; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * 3.14159265358979 * i / (HalfSamples - 1));
    x[i] = hann * held[(oldest + at + i) % size];
  }
  fft(&x);
  std::array<double, EndBin - FirstBin> out{};
  for (int k = FirstBin; k < EndBin; ++k) out[k - FirstBin] = std::log(std::norm(x[k]) + 1e-12);
  return out;
}

// A spectrum's flatness in dB: its geometric mean over its mean, 0 for
// white noise, far under for a few tones.
template <size_t N>
double flatnessDb(const std::array<double, N>& logPower) {
  double meanLog = 0, mean = 0;
  for (double l : logPower) {
    meanLog += l / N;
    mean += std::exp(l) / N;
  }
  return 10 / std::log(10.0) * (meanLog - std::log(mean));
}

// The correlation of two spectra; 0 where either is flat.
template <size_t N>
double correlation(const std::array<double, N>& a, const std::array<double, N>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < N; ++i) {
    ma += a[i] / N;
    mb += b[i] / N;
  }
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < N; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

double PeakThreshold(double sensitivity) {
  if (std::isnan(sensitivity)) sensitivity = protocol::DefaultSensitivity;
  return std::clamp(0.3 * sensitivity, 0.02, 0.99);
}

std::optional<double> ImpactDetector::Feed(const int16_t* samples, size_t n, double peakThreshold) {
  std::optional<double> found;
  for (size_t i = 0; i < n; ++i) {
    double v = samples[i] / 32768.0;
    current_.level += v;
    for (int k = 0; k < 2; ++k) {
      HighPassState& h = highPassState_[k];
      const Section& f = highPass[k];
      const double y = f.b0 * (v - 2 * h.x1 + h.x2) - f.a1 * h.y1 - f.a2 * h.y2;
      h.x2 = h.x1;
      h.x1 = v;
      h.y2 = h.y1;
      h.y1 = y;
      v = y;
    }
    held_[heldAt_] = static_cast<float>(v);
    heldAt_ = (heldAt_ + 1) % Held;
    lp1_ = LowPassPole * lp1_ + (1 - LowPassPole) * v;
    lp2_ = LowPassPole * lp2_ + (1 - LowPassPole) * lp1_;
    current_.energy += v * v;
    current_.low += lp2_ * lp2_;
    lp3_ = HighPole * lp3_ + (1 - HighPole) * v;
    current_.high += (v - lp3_) * (v - lp3_);
    current_.peak = std::max(current_.peak, std::fabs(v));
    if (++filled_ == Block) {
      std::optional<double> hit = endBlock(peakThreshold);
      if (hit && !found) found = hit;
    }
  }
  return found;
}

std::optional<double> ImpactDetector::endBlock(double peakThreshold) {
  current_.energy = current_.energy / Block + 1e-10;
  current_.low /= Block;
  current_.high /= Block;
  current_.level /= Block;
  history_[count_ % History] = current_;
  ++count_;
  const double e = current_.energy;
  current_ = BlockSums{};
  filled_ = 0;

  if (floor_ < 0) floor_ = e;
  // The recent peak as of the block before any window now being judged.
  // What the machine itself plays is the reference's to account for, so it
  // does not raise the bar for the slaps after it.
  if (count_ > static_cast<uint64_t>(WindowBlocks)) {
    recentPeak_ *= RecentPeakFall;
    recentHigh_ *= RecentHighFall;
    if (ringBlocks_ > 0) {
      --ringBlocks_;
    } else if (!playing_) {
      recentPeak_ = std::max(recentPeak_, back(WindowBlocks - 1).peak);
      recentHigh_ = std::max(recentHigh_, back(WindowBlocks - 1).high);
    }
  }
  const uint64_t index = count_ - 1;
  if (!onset_ && e > floor_ * OnsetRatio && (!anyOnset_ || index - lastOnset_ > OnsetGapBlocks)) {
    onset_ = index;
    lastOnset_ = index;
    anyOnset_ = true;
  }
  floor_ += (e < floor_ ? FloorFall : FloorRise) * (e - floor_);

  // Judged once the window is in: the block before the onset, the onset's
  // and the ones after it, WindowBlocks in all, against the blocks before
  // that (8 for the rise, MarginBlocks for the margin).
  if (!onset_ || index < *onset_ + WindowBlocks - 2) return std::nullopt;
  const int window = WindowBlocks;
  double energy = 0, low = 0, high = 0, peak = 0, before = 0, level = 0, levelBefore = 0, early = 0,
         late = 0, loudest = 0, first = 0, background = 0, loudestHigh = 0, backgroundHigh = 0;
  int beforeBlocks = 0, backgroundBlocks = 0;
  for (int k = 0; k < window && static_cast<uint64_t>(k) < count_; ++k) {
    const BlockSums& b = back(k);
    energy += b.energy;
    low += b.low;
    peak = std::max(peak, b.peak);
    level += b.level / window;
    high += b.high;
    loudest = std::max(loudest, b.energy);
    loudestHigh = std::max(loudestHigh, b.high);
    if (k == window - 2 || k == window - 3) first = std::max(first, b.energy);
    // back(window - 2) is the onset's block.
    if (k >= window - 4 && k <= window - 2) early += b.energy;
    if (k <= window - 5) late += b.energy;
  }
  for (int k = window; k < window + MarginBlocks && static_cast<uint64_t>(k) < count_; ++k) {
    if (k < window + 8) {
      before += back(k).energy;
      levelBefore += back(k).level;
      ++beforeBlocks;
    }
    background += back(k).energy;
    backgroundHigh += back(k).high;
    ++backgroundBlocks;
  }
  if (beforeBlocks > 0) levelBefore /= beforeBlocks;
  const double shift = std::fabs(level - levelBefore) / std::max(peak, 1e-9);
  const double rise = beforeBlocks == 0 ? 1e12 : (energy / window) / (before / beforeBlocks);
  const double margin = backgroundBlocks == 0 ? 1e12 : loudest / (background / backgroundBlocks);
  const double overRecent = peak / std::max(recentPeak_, 1e-6);
  const double highMargin =
      backgroundBlocks == 0 ? 1e12 : loudestHigh / (backgroundHigh / backgroundBlocks + 1e-12);
  const double highOverRecent = loudestHigh / std::max(recentHigh_, 1e-12);
  // The ring holds the onset's block and the five after it.
  const auto onsetSpectrum = logSpectrum(held_.data(), Held, heldAt_, 0);
  const double hold =
      correlation(onsetSpectrum, logSpectrum(held_.data(), Held, heldAt_, HalfSamples));
  OnsetFeatures f{*onset_ * Block,
                  peak,
                  low / energy,
                  toDb(rise),
                  shift,
                  toDb(late / early),
                  high / energy,
                  toDb(first / loudest),
                  toDb(margin),
                  2 * toDb(overRecent),
                  hold,
                  flatnessDb(onsetSpectrum),
                  toDb(highMargin),
                  toDb(highOverRecent),
                  false};
  const bool standsOut = margin >= (playing_ ? PlayingMarginMin : MarginMin) &&
                         (playing_ || overRecent >= OverRecentMin) && shift <= ShiftMax &&
                         first >= AttackMin * loudest;
  const bool broadband = BroadbandPerFlatnessDb * f.flatnessDb +
                             BroadbandPerHighShare * f.highShare +
                             BroadbandPerAttackDb * f.attackDb + BroadbandBias >=
                         0;
  const bool standsOutHigh = !playing_ && highMargin >= MarginMin &&
                             highOverRecent >= HighOverRecentMin && shift <= ShiftMax &&
                             first >= AttackMin * loudest;
  const bool slap =
      profile_ ? standsOut && Matches(*profile_, f)
               : (standsOut || standsOutHigh) && peak >= peakThreshold &&
                     (low >= LowShareMin * energy || broadband) &&
                     (hold <= HoldMax || peak >= HoldPeakMax || low >= HoldLowShareMax * energy);
  f.slap = slap;
  if (observe_ != nullptr) observe_(f, observeData_);
  onset_.reset();
  const bool blow = slap || takenAsBlow_;
  takenAsBlow_ = false;
  if (!blow) return std::nullopt;
  // The window is still to come into the recent peak; its ring with it.
  ringBlocks_ = RingBlocks + WindowBlocks;
  if (!slap) return std::nullopt;
  return peak;
}

}  // namespace vorple::listen
