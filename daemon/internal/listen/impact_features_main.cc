// impact_features: prints what the microphone's slap detector measures at
// every onset of each 16 kHz mono 16-bit WAV file given, one tab-separated
// line per onset, for the tools that tune and measure it offline:
//
//   file  onset_s  peak  low_share  rise_db  shift  decay_db  high_share  attack_db
//   margin_db  over_recent_db  hold  flatness_db  high_margin_db  high_over_recent_db  slap
//
// The files are fed in the capture's 10 ms fragments at the default
// sensitivity (or `--sensitivity S` given first). With `--learn F` (after
// it), F is heard first as a calibration, and the profile it teaches, if
// any, is the detector's for the other files (the profile is printed on
// standard error; the run fails without one). A file that cannot be read
// is named on standard error and skipped.
//
// Threads: one.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "daemon/internal/listen/impact_detector.h"
#include "daemon/internal/listen/slap_profile.h"
#include "protocol/facts.h"

namespace {

struct Context {
  const char* file;
};

void print(const vorple::listen::OnsetFeatures& f, void* data) {
  std::printf(
      "%s\t%.4f\t%.4f\t%.3f\t%.1f\t%.3f\t%.1f\t%.3f\t%.1f\t%.1f\t%.1f\t%.3f\t%.1f\t%.1f\t%.1f\t%"
      "d\n",
      static_cast<Context*>(data)->file, static_cast<double>(f.sample) / vorple::listen::SampleRate,
      f.peak, f.lowShare, f.riseDb, f.shift, f.decayDb, f.highShare, f.attackDb, f.marginDb,
      f.overRecentDb, f.hold, f.flatnessDb, f.highMarginDb, f.highOverRecentDb, f.slap ? 1 : 0);
}

// The samples after a plain 44-byte WAV header.
bool load(const char* path, std::vector<int16_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  out->resize((bytes.size() - 44) / 2);
  std::memcpy(out->data(), bytes.data() + 44, out->size() * 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double sensitivity = protocol::DefaultSensitivity;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--sensitivity") {
    sensitivity = std::stod(argv[2]);
    first = 3;
  }
  std::optional<vorple::listen::SlapProfile> profile;
  if (argc > first + 1 && std::string(argv[first]) == "--learn") {
    std::vector<int16_t> samples;
    if (!load(argv[first + 1], &samples)) {
      std::fprintf(stderr, "impact_features: cannot read %s\n", argv[first + 1]);
      return 1;
    }
    vorple::listen::ImpactDetector detector;
    vorple::listen::SlapLearner learner;
    detector.SetObserver([](const vorple::listen::OnsetFeatures& f,
                            void* l) { static_cast<vorple::listen::SlapLearner*>(l)->Consider(f); },
                         &learner);
    constexpr size_t Fragment = vorple::listen::SampleRate / 100;
    for (size_t at = 0; at < samples.size(); at += Fragment) {
      const size_t n = std::min(Fragment, samples.size() - at);
      detector.Feed(samples.data() + at, n, vorple::listen::PeakThreshold(sensitivity));
      learner.Feed(samples.data() + at, n);
    }
    profile = learner.Profile();
    if (!profile) {
      std::fprintf(stderr, "impact_features: %s taught no profile (%d slaps)\n", argv[first + 1],
                   learner.Count());
      return 1;
    }
    std::fprintf(stderr, "profile\t%.3f\t%.3f-%.3f\t%.3f-%.3f\t%.1f-%.1f\t%.1f\n", profile->peak,
                 profile->lowShareMin, profile->lowShareMax, profile->highShareMin,
                 profile->highShareMax, profile->decayDbMin, profile->decayDbMax,
                 profile->attackDbMin);
    first += 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    std::vector<int16_t> samples;
    if (!load(argv[i], &samples)) {
      std::fprintf(stderr, "impact_features: cannot read %s\n", argv[i]);
      status = 1;
      continue;
    }
    Context context{argv[i]};
    vorple::listen::ImpactDetector detector;
    detector.SetObserver(print, &context);
    detector.SetProfile(profile);
    constexpr size_t Fragment = vorple::listen::SampleRate / 100;
    for (size_t at = 0; at < samples.size(); at += Fragment) {
      detector.Feed(samples.data() + at, std::min(Fragment, samples.size() - at),
                    vorple::listen::PeakThreshold(sensitivity));
    }
  }
  return status;
}
