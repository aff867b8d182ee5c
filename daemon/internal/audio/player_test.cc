/*
 * Runs the player without a device: each test passes Init an opener that grants, refuses or counts
 * the request, then pulls blocks from the mixer by hand and compares them sample by sample with
 * the loaded sounds. The first tests cover the ways Init can fail and what stays loaded
 * afterwards; the later ones cover conversion, selection and overlapping hits. The player's state
 * is global, so it has to be reset before Init runs again.
 */
#include "daemon/internal/audio/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/internal/audio/player_internal.h"
#include "daemon/sounds/sounds.h"

namespace vorple::audio {
namespace {

using internal::CurrentSoundForTesting;
using internal::FindSoundForTesting;
using internal::InitWithOpenerForTesting;
using internal::MixBlockForTesting;
using internal::OpenWithoutDeviceForTesting;
using internal::PlayingForTesting;
using internal::SpeakerInitOKForTesting;

// A failed open is recorded without stopping the test, which then goes on with whatever b holds.
EmbeddedFS::Bytes soundBytes(const char* path) {
  EmbeddedFS::Bytes b;
  EXPECT_TRUE(SoundsFS().Open(path, &b).ok()) << path;
  return b;
}

// Overrides the listing alone, so that an error from Glob can be told apart from a listing that
// matches nothing.
class FailingListFS : public EmbeddedFS {
 public:
  base::Status Glob(std::string_view, std::vector<std::string>*) const override {
    return base::Status::Error(base::Code::System, "tree unreadable");
  }
};

// Mirrors what the output should play for the given cursors, frame by frame.
int16_t expectedSample(float sum) {
  // Clamping comes before the conversion, which truncates toward zero: 0.5 gives 16383, 1.5 gives
  // 32767, and the lowest value is -32767, not -32768.
  return static_cast<int16_t>(std::clamp(sum, -1.0f, 1.0f) * 32767.0f);
}

class PlayerTest : public ::testing::Test {
 protected:
  void TearDown() override { internal::ResetForTesting(); }
};

TEST_F(PlayerTest, NothingToListLeavesThePlayerSilent) {
  const unsigned char b[] = {0};
  EmbeddedFS::Bytes bytes(b, 1);
  EmbeddedFS wrongPlaces({{"sounds/sub/a.wav", bytes}, {"sounds/a.mp3", bytes}, {"a.wav", bytes}});
  FailingListFS failing;
  EmbeddedFS empty;
  struct Case {
    const char* name;
    const EmbeddedFS* fs;
    std::string want;
  } cases[] = {
      {"empty tree", &empty,
       "no wav files found in sounds folder: no file matches \"sounds/*.wav\""},
      {"no wav directly in sounds", &wrongPlaces,
       "no wav files found in sounds folder: no file matches \"sounds/*.wav\""},
      {"listing fails", &failing, "no wav files found in sounds folder: tree unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the opener's calls; it has to stay 0, since without a listed file there is no rate to
    // ask for.
    int opened = 0;
    base::Status s = InitWithOpenerForTesting(*c.fs, [&](int rate, OutputSpec* spec) {
      ++opened;
      return OpenWithoutDeviceForTesting(rate, spec);
    });
    EXPECT_EQ(s.message(), c.want);
    EXPECT_TRUE(s.Is(base::Code::NotFound));
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(SpeakerInitOKForTesting());
    EXPECT_EQ(CurrentSoundForTesting(), "");
    // The mixer does not exist here, so this also checks that a hit returns before using it.
    PlayHitSound();
    EXPECT_EQ(PlayingForTesting(), 0u);
    // TearDown runs once after the whole loop, so each case has to clear the player for the next
    // one itself.
    internal::ResetForTesting();
  }
}

TEST_F(PlayerTest, UndecodableFirstFileKeepsTheOutputClosed) {
  const unsigned char junk[] = "RIFF not really a wave file";
  // '0' sorts before the letters, which makes the broken file the first listed, the one whose rate
  // the output would need.
  EmbeddedFS fs({{"sounds/0-broken.wav", EmbeddedFS::Bytes(junk, sizeof junk)},
                 {"sounds/fart.wav", soundBytes("sounds/fart.wav")},
                 {"sounds/what_da_dog_doing.wav", soundBytes("sounds/what_da_dog_doing.wav")}});
  int opened = 0;
  base::Status s = InitWithOpenerForTesting(fs, [&](int rate, OutputSpec* spec) {
    ++opened;
    return OpenWithoutDeviceForTesting(rate, spec);
  });
  EXPECT_EQ(s.message(), "failed to init speaker");
  EXPECT_TRUE(s.Is(base::Code::Unavailable));
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(SpeakerInitOKForTesting());
  // The others are loaded, in their own format, and the first of them is
  // current, but nothing plays.
  ASSERT_NE(FindSoundForTesting("fart"), nullptr);
  // This is the file's own rate: conversion needs an output rate, and none was obtained.
  EXPECT_EQ(FindSoundForTesting("fart")->rate, 22050);
  EXPECT_NE(FindSoundForTesting("what_da_dog_doing"), nullptr);
  EXPECT_EQ(FindSoundForTesting("0-broken"), nullptr);
  EXPECT_EQ(CurrentSoundForTesting(), "fart");
  PlayHitSound();
  EXPECT_EQ(PlayingForTesting(), 0u);
}

TEST_F(PlayerTest, RefusedOutputStillLoadsEverySound) {
  std::vector<int> rates;
  // Records each rate asked for before refusing, so the check below shows both the rate and that
  // there was a single attempt.
  base::Status s = InitWithOpenerForTesting(SoundsFS(), [&](int rate, OutputSpec*) {
    rates.push_back(rate);
    return base::Status::Error(base::Code::Platform, "no device");
  });
  EXPECT_EQ(s.message(), "failed to init speaker");
  // The output's own error stays reachable behind the fixed text.
  EXPECT_EQ(s.code(), base::Code::Unavailable);
  ASSERT_NE(s.cause(), nullptr);
  EXPECT_EQ(s.cause()->message(), "no device");
  // Is also matches the code of the cause, whereas code() above gives the outer status's code
  // alone.
  EXPECT_TRUE(s.Is(base::Code::Platform));
  EXPECT_EQ(rates, std::vector<int>{44100});
  EXPECT_EQ(CurrentSoundForTesting(), "anime-ahhh");
  for (const char* name : {"anime-ahhh", "fart", "what_da_dog_doing"}) {
    EXPECT_NE(FindSoundForTesting(name), nullptr) << name;
  }
  PlayHitSound();
  EXPECT_EQ(PlayingForTesting(), 0u);
}

TEST_F(PlayerTest, OpensAtTheFirstFilesRateAndConvertsEverySoundToIt) {
  ASSERT_TRUE(InitWithOpenerForTesting(SoundsFS(), OpenWithoutDeviceForTesting).ok());
  EXPECT_TRUE(SpeakerInitOKForTesting());
  EXPECT_EQ(CurrentSoundForTesting(), "anime-ahhh");
  OutputSpec spec = internal::ObtainedSpecForTesting();
  EXPECT_EQ(spec.rate, 44100);
  EXPECT_EQ(spec.channels, 2);
  EXPECT_EQ(spec.format, SampleFormat::S16LE);
  // 1764 frames at 44100 are 40 ms. A block is half of that, 882 frames, and at 2 channels of 2
  // bytes takes 882 * 4 = 3528 bytes.
  EXPECT_EQ(TotalBufferFrames(spec.rate), 1764);
  EXPECT_EQ(spec.samples, 882);
  EXPECT_EQ(spec.bufferBytes, 3528);

  struct Case {
    const char* name;
    // Lengths after conversion to 44100. The fart is recorded at 22050, so its count is about
    // twice the file's own; one frame of tolerance allows for rounding in the conversion.
    double frames;
  } cases[] = {{"anime-ahhh", 36864}, {"fart", 13824}, {"what_da_dog_doing", 54272}};
  for (const Case& c : cases) {
    const Sound* s = FindSoundForTesting(c.name);
    EXPECT_NE(s, nullptr) << c.name;
    if (s == nullptr) continue;
    EXPECT_EQ(s->rate, 44100) << c.name;
    EXPECT_EQ(s->channels, 2) << c.name;
    EXPECT_NEAR(static_cast<double>(s->frames), c.frames, 1.0) << c.name;
  }
}

TEST_F(PlayerTest, SelectSoundTakesOnlyLoadedNames) {
  ASSERT_TRUE(InitWithOpenerForTesting(SoundsFS(), OpenWithoutDeviceForTesting).ok());
  struct Step {
    const char* select;
    const char* want;
  } steps[] = {
      {"fart", "fart"},
      {"default", "fart"},
      {"", "fart"},
      {"sounds/what_da_dog_doing.wav", "fart"},
      {"what_da_dog_doing.wav", "fart"},
      {"what_da_dog_doing", "what_da_dog_doing"},
      {"ANIME-AHHH", "what_da_dog_doing"},
      {"anime-ahhh", "anime-ahhh"},
  };
  // The steps build on each other: a refused name must leave the sound chosen by an earlier step.
  // Paths, extensions and other letter case are not matched to a loaded name.
  for (const Step& s : steps) {
    SelectSound(s.select);
    EXPECT_EQ(CurrentSoundForTesting(), s.want) << "after " << s.select;
  }
}

TEST_F(PlayerTest, EachHitPlaysTheCurrentSoundOverWhatIsStillPlaying) {
  ASSERT_TRUE(InitWithOpenerForTesting(SoundsFS(), OpenWithoutDeviceForTesting).ok());
  SelectSound("fart");
  PlayHitSound();
  SelectSound("what_da_dog_doing");  // later hits only
  const Sound& fart = *FindSoundForTesting("fart");
  const Sound& dog = *FindSoundForTesting("what_da_dog_doing");

  // The fart, pulled past its end, then two dog hits 300 ms apart.
  std::vector<int16_t> out(2 * 14112);
  // 14112 frames are 320 ms and the fart has about 13824, so the block ends in some 288 frames of
  // silence.
  MixBlockForTesting(out.data(), 14112);
  for (size_t i = 0; i < out.size(); ++i) {
    // The sample is expected unscaled because dynamics are off after a reset, which gives each hit
    // a gain of 1.
    float want = i < fart.samples.size() ? fart.samples[i] : 0.0f;
    ASSERT_EQ(out[i], expectedSample(want)) << i;
  }
  EXPECT_EQ(PlayingForTesting(), 0u);

  // 300 ms at 44100.
  const size_t gap = 13230;
  PlayHitSound();
  MixBlockForTesting(out.data(), gap);
  PlayHitSound();
  EXPECT_EQ(PlayingForTesting(), 2u);
  // Covers what is left of the first dog hit plus 100 frames, about 41142 in all. The first copy
  // ends inside this block, while the second still has some 13130 frames to go.
  std::vector<int16_t> rest(2 * (dog.frames - gap) + 2 * 100);
  MixBlockForTesting(rest.data(), rest.size() / 2);
  size_t clipped = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Indices count interleaved samples, two per frame, so the first copy is 2 * 13230 = 26460
    // samples ahead of the second.
    size_t first = 2 * gap + i, second = i;
    float sum = (first < dog.samples.size() ? dog.samples[first] : 0.0f) +
                (second < dog.samples.size() ? dog.samples[second] : 0.0f);
    ASSERT_EQ(rest[i], expectedSample(sum)) << i;
    // Counted on the unclamped sum, to prove that the comparison above really exercised the
    // mixer's limiting at full scale.
    if (std::abs(sum) > 1.0f) ++clipped;
  }
  EXPECT_GT(clipped, 0u) << "the fixture should overlap loud enough to clip";
  EXPECT_EQ(PlayingForTesting(), 1u);  // the first copy ran out and was dropped
}

}  // namespace
}  // namespace vorple::audio
