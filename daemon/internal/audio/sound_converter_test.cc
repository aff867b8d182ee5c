#include "daemon/internal/audio/sound_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vorple::audio {
namespace {

constexpr double Pi = 3.14159265358979323846;

std::vector<float> tone(size_t frames, int rate, int channels, double hz) {
  std::vector<float> v(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      v[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<float>(0.5 * std::sin(2 * Pi * hz * static_cast<double>(i) / rate));
    }
  }
  return v;
}

// Converts `in` handed over in pieces of `piece` frames.
Sound convert(const std::vector<float>& in, int inRate, int channels, int rate, size_t piece,
              size_t expected) {
  SoundConverter converter;
  EXPECT_TRUE(converter.Start(inRate, channels, rate, expected).ok());
  const size_t frames = in.size() / static_cast<size_t>(channels);
  for (size_t at = 0; at < frames; at += piece) {
    EXPECT_TRUE(
        converter.Put(in.data() + at * static_cast<size_t>(channels), std::min(piece, frames - at))
            .ok());
  }
  Sound out;
  EXPECT_TRUE(converter.Finish(&out).ok());
  return out;
}

TEST(SoundConverterTest, LengthScalesWithTheRatesWhateverThePieces) {
  struct Case {
    int inRate, channels, rate;
    size_t frames, want;
  } cases[] = {
      {44099, 1, 44100, 1322970, 1323000},  // 30 s at an odd rate
      {22050, 1, 44100, 6912, 13824},
      {48000, 2, 44100, 100, 91},
      {8000, 1, 44100, 3, 16},
      {96000, 1, 44100, 2, 0},  // rounds to nothing
      {44100, 1, 44100, 5000, 5000},
      {44100, 2, 48000, 4097, 4459},
      {1000, 2, 48000, 30000, 1440000},  // the lowest rate a user's sound may have
  };
  for (const Case& c : cases) {
    const std::vector<float> in = tone(c.frames, c.inRate, c.channels, 440);
    const Sound whole = convert(in, c.inRate, c.channels, c.rate, c.frames, c.frames);
    EXPECT_EQ(whole.frames, c.want) << c.inRate << " -> " << c.rate;
    EXPECT_EQ(whole.rate, c.rate);
    EXPECT_EQ(whole.channels, 2);
    EXPECT_EQ(whole.samples.size(), 2 * whole.frames);
    EXPECT_EQ(whole.samples.capacity(), whole.samples.size());
    // Pieces of any size, and a length not known ahead, give the same
    // samples in a buffer just as tight.
    for (size_t piece : {size_t{1}, size_t{1000}, size_t{4096}}) {
      if (c.frames > 100000 && piece == 1) continue;
      const Sound pieces = convert(in, c.inRate, c.channels, c.rate, piece, 0);
      EXPECT_EQ(pieces.samples, whole.samples) << c.inRate << " -> " << c.rate << ", " << piece;
      EXPECT_EQ(pieces.samples.capacity(), pieces.samples.size());
    }
  }
}

TEST(SoundConverterTest, AToneKeepsItsPitchToTheEnd) {
  // 10 s of 100 Hz at rates whose ratio is not a simple fraction: a
  // converter that rounds off a part of a frame at every piece plays the
  // tone ever earlier, tens of frames by the end.
  struct Case {
    int inRate, rate;
  } cases[] = {{44099, 44100}, {48000, 44100}, {8000, 44100}, {96000, 48000}};
  for (const Case& c : cases) {
    const size_t frames = static_cast<size_t>(c.inRate) * 10;
    const Sound out = convert(tone(frames, c.inRate, 1, 100), c.inRate, 1, c.rate, 4096, frames);
    double worst = 0;
    // The filter's reach past either end is left out.
    for (size_t i = 64; i + 64 < out.frames; ++i) {
      const double want = 0.5 * std::sin(2 * Pi * 100 * static_cast<double>(i) / c.rate);
      worst = std::max(worst, std::fabs(out.samples[2 * i] - want));
      ASSERT_EQ(out.samples[2 * i], out.samples[2 * i + 1]);
    }
    EXPECT_LT(worst, 0.02) << c.inRate << " -> " << c.rate;
  }
}

}  // namespace
}  // namespace vorple::audio
