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
// get through (a song's first beat after silence, a plosive out of silence)
// held to what they are today; and the second body, made apart from the
// first, whose knuckle knocks ring mostly above 500 Hz: held to today's
// 19 of 30, short of the aim of 29 (the low-share rule rejects the knocks
// struck next to the microphone).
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

}  // namespace
}  // namespace vorple::listen
