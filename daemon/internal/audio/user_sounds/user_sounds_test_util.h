// What the user-sound tests share: audio files written with libsndfile, a
// temporary sounds folder, and a fixture that loads names from it. Test
// thread only.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUNDS_TEST_UTIL_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUNDS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/internal/audio/user_sounds/user_sounds.h"

namespace vorple::audio::testing_util {

namespace fs = std::filesystem;

inline constexpr int OutRate = 44100;
inline constexpr double Pi = 3.14159265358979323846;

// A 1 kHz sine at half scale; the right channel is the left one inverted,
// so a swapped or dropped channel shows.
inline void writeSine(const fs::path& path, int format, int rate, int channels, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
  const auto frames = static_cast<size_t>(std::lround(seconds * rate));
  std::vector<float> data(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    float v = static_cast<float>(0.5 * std::sin(2 * Pi * 1000.0 * static_cast<double>(i) / rate));
    data[i * channels] = v;
    if (channels == 2) data[i * channels + 1] = -v;
  }
  EXPECT_EQ(sf_writef_float(sf, data.data(), static_cast<sf_count_t>(frames)),
            static_cast<sf_count_t>(frames));
  sf_close(sf);
}

// A mono file holding `level` throughout, at the output's rate.
inline void writeLevel(const fs::path& path, float level, size_t frames) {
  SF_INFO info{};
  info.samplerate = OutRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << path;
  std::vector<float> data(frames, level);
  sf_writef_float(sf, data.data(), static_cast<sf_count_t>(frames));
  sf_close(sf);
}

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The root mean square of the left channel over [from, from + frames).
inline double rms(const Sound& s, size_t from, size_t frames) {
  double sum = 0;
  for (size_t i = from; i < from + frames; ++i) sum += s.samples[2 * i] * s.samples[2 * i];
  return std::sqrt(sum / static_cast<double>(frames));
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/user_sounds_test.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path() / "sounds";
    fs::create_directories(folder_);
  }
  // A sine of the kind the file's extension names.
  void put(const fs::path& rel, double seconds = 0.05) {
    fs::create_directories((folder_ / rel).parent_path());
    std::string ext = rel.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
    const int format =
        ext == ".flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeSine(folder_ / rel, format, OutRate, 1, seconds);
  }
  base::Status load(std::string_view name, UserSound* out, const std::string& cached = "") {
    bool unchanged = false;
    base::Status s = LoadUserSound(
        folder_.string(), name, [](std::string_view n) { return n == "fart" || n == "default"; },
        OutRate, cached, out, &unchanged);
    unchanged_ = unchanged;
    return s;
  }

  TempDir dir_;
  fs::path folder_;
  bool unchanged_ = false;
};

}  // namespace vorple::audio::testing_util

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUNDS_TEST_UTIL_H_
