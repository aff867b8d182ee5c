// The microphone's slap detector on clips of the corpus (testdata/impacts):
// each clip fed in the capture's 10 ms fragments, at the default
// sensitivity unless the case says otherwise.
#include "daemon/internal/listen/impact_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/internal/listen/reference_onsets.h"
#include "daemon/internal/listen/slap_profile.h"

namespace vorple::listen {
namespace {

// The 16-bit samples of a corpus clip (a plain 44-byte-header WAV file).
std::vector<int16_t> loadClip(const std::string& name) {
  const std::string path =
      name.front() == '/' ? name : std::string(QUIMBLE_IMPACTS_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 44u) << name;
  if (bytes.size() <= 44) return {};
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// The impact's onset in a positive clip, in seconds, from the manifest.
double manifestOnset(const std::string& name) {
  std::ifstream in(std::string(QUIMBLE_IMPACTS_DIR) + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    // file, class, kind, onsets, level
    std::istringstream fields(line);
    std::string file, cls, kind, onsets;
    std::getline(fields, file, '\t');
    std::getline(fields, cls, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, onsets, '\t');
    if (file == name) return std::stod(onsets);
  }
  ADD_FAILURE() << name << " not in the manifest";
  return 0;
}

// Hits in the clip, 200 ms apart at least as the daemon's dead time allows,
// and the time of the first one's decision in seconds.
struct Result {
  int hits = 0;
  double first = -1;
};

Result run(const std::vector<int16_t>& samples, double sensitivity) {
  ImpactDetector detector;
  Result r;
  double lastHit = -1;
  constexpr size_t Fragment = SampleRate / 100;
  for (size_t at = 0; at < samples.size(); at += Fragment) {
    size_t n = std::min(Fragment, samples.size() - at);
    double now = static_cast<double>(at + n) / SampleRate;
    if (detector.Feed(samples.data() + at, n, PeakThreshold(sensitivity)) &&
        (lastHit < 0 || now - lastHit > 0.2)) {
      lastHit = now;
      if (r.hits++ == 0) r.first = now;
    }
  }
  return r;
}

TEST(ImpactDetectorTest, CorpusClips) {
  struct Case {
    const char* clip;
    double sensitivity;
    int hits;
  };
  const Case cases[] = {
      // Slaps and knocks, hard to light, near the microphone and across the body.
      {"positive/slap-+12dB-d0.0.wav", 0.5, 1},
      {"positive/slap--2dB-d1.0.wav", 0.5, 1},
      {"positive/slap--14dB-d0.5.wav", 0.5, 1},
      {"positive/knock-+6dB-d1.0.wav", 0.5, 1},
      {"positive/knock--8dB-d0.0.wav", 0.5, 1},
      {"positive/knock--14dB-d1.0.wav", 0.5, 1},
      // A light knock is too quiet at a high setting, found at a low one.
      {"positive/knock--14dB-d1.0.wav", 1.5, 0},
      {"positive/knock--14dB-d1.0.wav", 0.1, 1},
      // Loud sounds that are not slaps.
      {"negative/speech-00-en-us.wav", 0.5, 0},
      {"negative/speech-01-en-gb.wav", 0.5, 0},
      {"negative/typing-00.wav", 0.5, 0},
      {"negative/typing-00.wav", 0.1, 0},
      {"negative/music-01.wav", 2.0, 0},
      {"negative/cough-00.wav", 0.5, 0},
      {"negative/door-00.wav", 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " at " + std::to_string(c.sensitivity));
    std::vector<int16_t> samples = loadClip(c.clip);
    Result r = run(samples, c.sensitivity);
    EXPECT_EQ(r.hits, c.hits);
    if (c.hits > 0 && r.hits > 0) {
      // Decided within 30 ms of the impact, a fragment's wait included.
      double onset = manifestOnset(c.clip);
      EXPECT_GE(r.first, onset);
      EXPECT_LE(r.first - onset, 0.030);
    }
  }
}

// Slaps found and hits on negatives over a whole corpus (a folder with a
// manifest.tsv) at the default sensitivity.
struct Figures {
  int positives = 0, found = 0, negativeHits = 0;
};
Figures corpusFigures(const std::string& dir) {
  std::ifstream in(dir + "/manifest.tsv");
  std::string line;
  std::getline(in, line);  // the header
  Figures f;
  while (std::getline(in, line)) {
    std::string file = line.substr(0, line.find('\t'));
    std::vector<int16_t> samples = loadClip(dir + "/" + file);
    Result r = run(samples, 0.5);
    if (file.rfind("positive/", 0) == 0) {
      ++f.positives;
      if (r.hits == 1) ++f.found;
    } else if (file.rfind("negative/", 0) == 0) {
      f.negativeHits += r.hits;
    }
  }
  return f;
}

// The corpora at the default sensitivity, as docs/microphone.md reports
// them: this body's slaps nearly all found, and the few loud negatives that
// get through (a song's first beat after silence) held to what they are
// today; and the second body, made apart from the first, whose knuckle
// knocks ring mostly above 500 Hz: held to today's 19 of 30, short of the
// aim of 29 (the low-share rule rejects the knocks struck next to the
// microphone).
TEST(ImpactDetectorTest, WholeCorpora) {
  Figures own = corpusFigures(QUIMBLE_IMPACTS_DIR);
  EXPECT_EQ(own.positives, 48);
  EXPECT_GE(own.found, 46);  // 95 %
  EXPECT_LE(own.negativeHits, 4);
  Figures body2 = corpusFigures(QUIMBLE_IMPACTS_BODY2_DIR);
  EXPECT_EQ(body2.positives, 30);
  EXPECT_GE(body2.found, 19);
}

TEST(ImpactDetectorTest, PeakThresholdFollowsSensitivity) {
  EXPECT_DOUBLE_EQ(PeakThreshold(0.5), 0.15);
  EXPECT_DOUBLE_EQ(PeakThreshold(0.1), 0.03);
  EXPECT_DOUBLE_EQ(PeakThreshold(2.0), 0.6);
  EXPECT_DOUBLE_EQ(PeakThreshold(0), 0.02);
  EXPECT_DOUBLE_EQ(PeakThreshold(-3), 0.02);
  EXPECT_DOUBLE_EQ(PeakThreshold(100), 0.99);
  EXPECT_DOUBLE_EQ(PeakThreshold(std::nan("")), 0.15);
}

// Silence, and a steady full-scale tone, are no slap however they are cut.
TEST(ImpactDetectorTest, SteadySignalsAreNoSlap) {
  std::vector<int16_t> silence(SampleRate, 0);
  EXPECT_EQ(run(silence, 0.1).hits, 0);
  std::vector<int16_t> tone(SampleRate * 2);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(32000 * std::sin(2 * 3.14159265 * 150 * i / SampleRate));
  }
  // Its start out of nothing is an impact-like onset; after that, nothing.
  EXPECT_LE(run(tone, 0.1).hits, 1);
  ImpactDetector d;
  d.Feed(tone.data(), SampleRate / 2, 0.02);
  EXPECT_FALSE(d.Feed(tone.data() + SampleRate / 2, tone.size() - SampleRate / 2, 0.02));
}

// What a decoder's start or the room's rumble makes of the input: steps and
// slow swells carry no slap, however loud, alone or under speech.
TEST(ImpactDetectorTest, StepsAndRumbleAreNoSlap) {
  auto after = [](double seconds) { return std::vector<int16_t>(SampleRate * seconds); };
  auto offset = [](std::vector<int16_t> s, size_t from, double level) {
    for (size_t i = from; i < s.size(); ++i) {
      s[i] = static_cast<int16_t>(std::clamp(s[i] + level * 32767, -32768.0, 32767.0));
    }
    return s;
  };
  std::vector<int16_t> speech = loadClip("negative/speech-00-en-us.wav");
  std::vector<int16_t> prompt = after(0.5);
  prompt.insert(prompt.end(), speech.begin(), speech.end());
  std::vector<int16_t> rumble = after(2);
  for (size_t i = SampleRate; i < rumble.size(); ++i) {
    const double t = static_cast<double>(i - SampleRate) / SampleRate;
    rumble[i] = static_cast<int16_t>(0.9 * 32767 * std::min(1.0, t / 0.02) *
                                     std::sin(2 * 3.14159265 * 25 * t));
  }
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
  };
  const Case cases[] = {
      {"a step of 0.16 of full scale after silence", offset(after(2), SampleRate, 0.16)},
      {"a step of 0.6 after silence", offset(after(2), SampleRate, 0.6)},
      {"a step down of 0.3", offset(after(2), SampleRate, -0.3)},
      {"a prompt whose decoder starts with a step of 0.16", offset(prompt, SampleRate / 4, 0.16)},
      {"a 25 Hz rumble at 0.9 starting within 20 ms", rumble},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.samples, 0.5).hits, 0) << c.what;
    EXPECT_EQ(run(c.samples, 0.1).hits, 0) << c.what << ", at sensitivity 0.1";
  }
}

// A voice's onset out of silence: a low tone that swells from faint to loud
// over 12 ms is low, loud and far above the quiet before it, as a slap is,
// but starts 40 dB under where it goes; a blow is at its loudest at once.
TEST(ImpactDetectorTest, SwellOutOfSilenceIsNoSlap) {
  std::vector<int16_t> swell(SampleRate * 2);
  for (size_t i = SampleRate; i < swell.size(); ++i) {
    const double t = static_cast<double>(i - SampleRate) / SampleRate;
    const double gain = 0.005 * std::pow(100.0, std::min(1.0, t / 0.012));
    swell[i] = static_cast<int16_t>(0.5 * 32767 * gain * std::sin(2 * 3.14159265 * 200 * t));
  }
  EXPECT_EQ(run(swell, 0.5).hits, 0);
}

// Sounds that start at once at full level out of silence, low and loud
// as a slap is, but hold their spectrum where a blow's changes within
// 15 ms: a note's harmonics, a voice's buzz.
TEST(ImpactDetectorTest, ASoundThatHoldsItsSpectrumIsNoSlap) {
  auto sound = [](double hz, int harmonics, double level) {
    std::vector<int16_t> s(SampleRate * 2);
    for (size_t i = SampleRate; i < s.size(); ++i) {
      const double t = static_cast<double>(i - SampleRate) / SampleRate;
      double v = 0;
      for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * 3.14159265 * hz * h * t) / h;
      s[i] = static_cast<int16_t>(level * 32767 * std::exp(-t / 0.4) * v / 1.5);
    }
    return s;
  };
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
  };
  const Case cases[] = {
      {"a note at 220 Hz with four harmonics", sound(220, 4, 0.5)},
      {"a buzz at 140 Hz with eight harmonics", sound(140, 8, 0.4)},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.samples, 0.5).hits, 0) << c.what;
}

// A burst of noise dying within milliseconds, mostly between 400 Hz and
// `highHz` (two one-pole low passes there, a high pass at 400 Hz), peak 1.
std::vector<double> strikeShape(double decaySeconds, double highHz) {
  std::vector<double> v(SampleRate);
  uint32_t seed = 12345;
  const double lowPass = std::exp(-2 * 3.14159265 * highHz / SampleRate);
  const double highPass = std::exp(-2 * 3.14159265 * 400 / SampleRate);
  double p1 = 0, p2 = 0, h = 0, peak = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    seed = seed * 1664525 + 1013904223;
    const double noise = (static_cast<double>(seed >> 8) / (1 << 23) - 1) *
                         std::exp(-static_cast<double>(i) / SampleRate / decaySeconds);
    p1 = lowPass * p1 + (1 - lowPass) * noise;
    p2 = lowPass * p2 + (1 - lowPass) * p1;
    h = highPass * h + (1 - highPass) * p2;
    v[i] = p2 - h;
    peak = std::max(peak, std::fabs(v[i]));
  }
  for (double& x : v) x /= peak;
  return v;
}

// A blow with little below 500 Hz, as a stick, a rim or a tap on wood
// gives: a burst of noise, mostly between 400 Hz and 1.5 kHz, dying within
// milliseconds. Against it, sounds as loud and as high with no broadband
// strike: a bell's partials, and a whistle that starts at once.
TEST(ImpactDetectorTest, ABroadbandStrikeCountsWithLittleBelow500Hz) {
  auto strike = [](double level, double decaySeconds) {
    const std::vector<double> v = strikeShape(decaySeconds, 1500);
    std::vector<int16_t> s(SampleRate * 2);
    for (size_t i = 0; i < v.size(); ++i)
      s[SampleRate + i] = static_cast<int16_t>(level * 32767 * v[i]);
    return s;
  };
  auto partials = [](std::vector<std::pair<double, double>> modes, double level) {
    std::vector<int16_t> s(SampleRate * 2);
    for (size_t i = SampleRate; i < s.size(); ++i) {
      const double t = static_cast<double>(i - SampleRate) / SampleRate;
      double v = 0;
      for (auto [hz, decay] : modes) v += std::exp(-t / decay) * std::sin(2 * 3.14159265 * hz * t);
      s[i] = static_cast<int16_t>(level * 32767 * v / static_cast<double>(modes.size()));
    }
    return s;
  };
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    int hits;
  };
  const Case cases[] = {
      {"a strike dying in 5 ms, at -6 dBFS", strike(0.5, 0.005), 1},
      {"the same at -10 dBFS", strike(0.3, 0.005), 1},
      {"one dying in 10 ms", strike(0.5, 0.01), 1},
      {"a bell's partials", partials({{1200, 0.3}, {2300, 0.2}}, 0.5), 0},
      {"a whistle at 1.8 kHz", partials({{1800, 1.0}}, 0.5), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.samples, 0.5).hits, c.hits) << c.what;
}

// Over low music as loud as itself, a blow with a share above 3 kHz stands
// out there, where the music leaves room; one with little up there does
// not, nor does either over a hiss that fills that band.
TEST(ImpactDetectorTest, ABlowStandsOutAbove3kHzOverLowMusic) {
  auto over = [](double highHz, double hiss) {
    std::vector<int16_t> s(SampleRate * 2);
    const std::vector<double> blow = strikeShape(0.005, highHz);
    uint32_t seed = 777;
    for (size_t i = 0; i < s.size(); ++i) {
      const double t = static_cast<double>(i) / SampleRate;
      seed = seed * 1664525 + 1013904223;
      double v = 0.1 * (std::sin(2 * 3.14159265 * 220 * t) + std::sin(2 * 3.14159265 * 277 * t) +
                        std::sin(2 * 3.14159265 * 330 * t)) +
                 hiss * (static_cast<double>(seed >> 8) / (1 << 23) - 1);
      if (i >= SampleRate) v += 0.5 * blow[i - SampleRate];
      s[i] = static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767);
    }
    return s;
  };
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    int hits;
  };
  const Case cases[] = {
      {"a strike reaching 6 kHz", over(6000, 0), 1},
      {"a strike reaching 4 kHz", over(4000, 0), 1},
      {"a strike with little above 1.5 kHz", over(1500, 0), 0},
      {"a strike reaching 6 kHz over a hiss at -20 dBFS", over(6000, 0.1), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.samples, 0.5).hits, c.hits) << c.what;
}

// The slaps found in a mix, as onsets in seconds: hits within 50 ms after
// each count.
int foundIn(const std::vector<int16_t>& samples, const std::vector<double>& slapsAt) {
  ImpactDetector detector;
  std::vector<double> hits;
  constexpr size_t Fragment = SampleRate / 100;
  for (size_t at = 0; at < samples.size(); at += Fragment) {
    size_t n = std::min(Fragment, samples.size() - at);
    if (detector.Feed(samples.data() + at, n, PeakThreshold(0.5))) {
      hits.push_back(static_cast<double>(at + n) / SampleRate);
    }
  }
  int found = 0;
  for (double t : slapsAt) {
    found += std::any_of(hits.begin(), hits.end(), [t](double h) { return h > t && h < t + 0.05; });
  }
  EXPECT_LE(hits.size(), slapsAt.size()) << "hits beside the slaps";
  return found;
}

// `clip` added into `into` at `seconds`, scaled by `gain`.
void mixIn(std::vector<int16_t>* into, const std::vector<int16_t>& clip, double seconds,
           double gain) {
  const size_t at = static_cast<size_t>(seconds * SampleRate);
  for (size_t i = 0; i < clip.size() && at + i < into->size(); ++i) {
    (*into)[at + i] =
        static_cast<int16_t>(std::clamp((*into)[at + i] + gain * clip[i], -32768.0, 32767.0));
  }
}

// A blow counts by how far it stands out of what sounds around it, not only
// out of a quiet room; and a sound no louder than the room was just before
// is not one.
TEST(ImpactDetectorTest, ABlowStandsOutOfWhatSoundsAroundIt) {
  // The knock alone rings over about 60 ms, its peak -8 dBFS.
  const std::vector<int16_t> knock = loadClip("positive/knock--8dB-d0.0.wav");
  const double knockAt = manifestOnset("positive/knock--8dB-d0.0.wav");
  std::vector<int16_t> blow(knock.begin() + static_cast<long>(knockAt * SampleRate),
                            knock.begin() + static_cast<long>((knockAt + 0.2) * SampleRate));
  // A steady chord, as music in the room, peaking at `level` of full scale.
  auto chord = [](double seconds, double level) {
    std::vector<int16_t> s(static_cast<size_t>(seconds * SampleRate));
    for (size_t i = 0; i < s.size(); ++i) {
      const double t = static_cast<double>(i) / SampleRate;
      s[i] = static_cast<int16_t>(level * 32767 / 3 *
                                  (std::sin(2 * 3.14159265 * 220 * t) +
                                   std::sin(2 * 3.14159265 * 277 * t) +
                                   std::sin(2 * 3.14159265 * 330 * t)));
    }
    return s;
  };
  auto with = [&](std::vector<int16_t> under, std::vector<std::pair<double, double>> blows) {
    for (auto [at, gain] : blows) mixIn(&under, blow, at, gain);
    return under;
  };
  // A loud whistle (2 kHz, 0.9 of full scale, 100 ms): no slap itself,
  // with nothing of it low.
  std::vector<int16_t> loudBurst(SampleRate / 10);
  for (size_t i = 0; i < loudBurst.size(); ++i) {
    loudBurst[i] =
        static_cast<int16_t>(0.9 * 32767 * std::sin(2 * 3.14159265 * 2000 * i / SampleRate));
  }
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    std::vector<double> slapsAt;
    int found;
  };
  const Case cases[] = {
      {"out of a quiet room", with(std::vector<int16_t>(SampleRate * 2), {{1.0, 1}}), {1.0}, 1},
      // The 20 ms before the blow hold the chord: it rises only 19 dB over
      // them, yet stands 21 dB out of the chord's level.
      {"over a chord peaking at -26 dBFS", with(chord(2, 0.05), {{1.0, 1}}), {1.0}, 1},
      {"over a chord as loud as itself", with(chord(2, 0.3), {{1.0, 1}}), {1.0}, 0},
      // Slaps 300 ms apart: the first one's ring does not raise the bar for
      // the next.
      {"three slaps 300 ms apart",
       with(std::vector<int16_t>(SampleRate * 2), {{0.5, 1}, {0.8, 1}, {1.1, 1}}),
       {0.5, 0.8, 1.1},
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foundIn(c.samples, c.slapsAt), c.found) << c.what;
  }
  // Right after a louder sound in the room (the whistle, ending 200 ms
  // before), a blow does not stand above what the
  // room just was; three seconds later it does.
  std::vector<int16_t> afterLoud(SampleRate * 5);
  mixIn(&afterLoud, loudBurst, 0.5, 1);
  mixIn(&afterLoud, blow, 0.8, 1);
  mixIn(&afterLoud, blow, 3.8, 1);
  EXPECT_EQ(foundIn(afterLoud, {0.8}), 0) << "just after a louder sound";
  EXPECT_EQ(foundIn(afterLoud, {3.8}), 1) << "three seconds after it";
}

// Calibration: what a learner hears in a clip, through a detector that
// passes it every onset.
struct Calibrating {
  ImpactDetector detector;
  SlapLearner learner;
  int slaps = 0, tooQuiet = 0;

  Calibrating() {
    detector.SetObserver([](const OnsetFeatures& f,
                            void* self) { static_cast<Calibrating*>(self)->learner.Consider(f); },
                         this);
  }
  // The clip, then a second of quiet, as between one slap and the next.
  void hear(std::vector<int16_t> samples) {
    samples.resize(samples.size() + SampleRate);
    constexpr size_t Fragment = SampleRate / 100;
    for (size_t at = 0; at < samples.size(); at += Fragment) {
      const size_t n = std::min(Fragment, samples.size() - at);
      detector.Feed(samples.data() + at, n, 0.15);
      switch (learner.Feed(samples.data() + at, n)) {
        case SlapLearner::Heard::slap:
          ++slaps;
          break;
        case SlapLearner::Heard::tooQuiet:
          ++tooQuiet;
          break;
        case SlapLearner::Heard::nothing:
          break;
      }
    }
  }
};

std::vector<int16_t> scaled(std::vector<int16_t> s, double gain) {
  for (int16_t& v : s) v = static_cast<int16_t>(v * gain);
  return s;
}

std::vector<int16_t> body2(const std::string& name) {
  return loadClip(std::string(QUIMBLE_IMPACTS_BODY2_DIR) + "/positive/" + name);
}

// Three knuckle knocks beside the microphone of the second body, whose
// energy lies mostly above 500 Hz, teach the detector that body: softer
// knocks of it are found after, which the low-share rule turns down
// without the profile, and sounds of another shape are not.
TEST(SlapProfileTest, ThreeKnocksTeachTheBody) {
  Calibrating c;
  for (const char* knock :
       {"plate-knock--1dB-p0.wav", "plate-knock--5dB-p0.wav", "plate-knock--8dB-p0.wav"}) {
    c.hear(body2(knock));
  }
  EXPECT_EQ(c.slaps, 3);
  ASSERT_TRUE(c.learner.Profile());
  const SlapProfile profile = *c.learner.Profile();

  struct Case {
    std::vector<int16_t> samples;
    const char* what;
    int uncalibrated, calibrated;
  };
  const Case cases[] = {
      {body2("plate-knock--11dB-p0.wav"), "a softer knock", 0, 1},
      {body2("plate-knock--14dB-p0.wav"), "a softer knock still", 0, 1},
      {loadClip("positive/slap-+6dB-d0.0.wav"), "a palm slap of another body", 1, 0},
      {loadClip("negative/speech-00-en-us.wav"), "speech", 0, 0},
      {loadClip("negative/typing-00.wav"), "typing", 0, 0},
      // Its first beat out of silence has a slap's shape on this body.
      {loadClip("negative/music-01.wav"), "music", 1, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(run(k.samples, 0.5).hits, k.uncalibrated) << k.what << ", uncalibrated";
    ImpactDetector d;
    d.SetProfile(profile);
    int hits = 0;
    constexpr size_t Fragment = SampleRate / 100;
    for (size_t at = 0; at < k.samples.size(); at += Fragment) {
      hits += d.Feed(k.samples.data() + at, std::min(Fragment, k.samples.size() - at), 0.15)
                  .has_value();
    }
    EXPECT_EQ(hits, k.calibrated) << k.what << ", calibrated";
  }
}

// What a calibration takes: neither speech nor a blow too faint to tell
// from the room counts as a slap; the faint one says so.
TEST(SlapProfileTest, WhatCalibrationTakes) {
  struct Case {
    const char* what;
    std::vector<std::vector<int16_t>> heard;
    int slaps, tooQuiet;
    bool profile;
  };
  const std::vector<int16_t> knock = body2("plate-knock--5dB-p0.wav");
  const Case cases[] = {
      {"three knocks", {knock, knock, knock}, 3, 0, true},
      {"two knocks", {knock, knock}, 2, 0, false},
      {"speech",
       {loadClip("negative/speech-00-en-us.wav"), loadClip("negative/speech-01-en-gb.wav")},
       0,
       0,
       false},
      {"three knocks at -30 dBFS",
       {scaled(knock, 0.05), scaled(knock, 0.05), scaled(knock, 0.05)},
       0,
       3,
       false},
  };
  for (const Case& k : cases) {
    Calibrating c;
    for (const auto& s : k.heard) c.hear(s);
    EXPECT_EQ(c.slaps, k.slaps) << k.what;
    EXPECT_EQ(c.tooQuiet, k.tooQuiet) << k.what;
    EXPECT_EQ(c.learner.Profile().has_value(), k.profile) << k.what;
  }
}

// What the machine plays, fed as the reference in 10 ms fragments: a word
// there explains the same word heard by the microphone just after, also
// when the player's decoder put the whole prompt on a DC offset (the
// microphone's detector filters the offset out and hears the word).
TEST(ReferenceOnsetsTest, AWordOnADcOffsetIsAnOnset) {
  std::vector<int16_t> played(SampleRate * 3, 0);
  const size_t word = SampleRate * 2;
  for (size_t i = SampleRate; i < played.size(); ++i) {
    double v = 0.16;
    if (i >= word) v += 0.1 * std::sin(2 * 3.14159265 * 200 * (i - word) / SampleRate);
    played[i] = static_cast<int16_t>(v * 32767);
  }
  ReferenceOnsets reference;
  const ReferenceOnsets::Clock::time_point start{};
  auto at = [&](size_t sample) {
    return start + std::chrono::microseconds(sample * 1000000 / SampleRate);
  };
  constexpr size_t Fragment = SampleRate / 100;
  for (size_t i = 0; i < played.size(); i += Fragment) {
    reference.Feed(played.data() + i, Fragment, at(i + Fragment - 1));
    const size_t fed = i + Fragment;
    // The step that starts the prompt is the playback's too.
    if (fed == SampleRate + 2 * Fragment) {
      EXPECT_TRUE(reference.Explains(at(fed)));
    }
    if (fed == word) {
      EXPECT_FALSE(reference.Explains(at(fed))) << "the step is long past";
    }
    if (fed == word + 3 * Fragment) {
      EXPECT_TRUE(reference.Explains(at(fed))) << "the word";
    }
  }
}

}  // namespace
}  // namespace vorple::listen
