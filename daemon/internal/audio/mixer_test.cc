#include "daemon/internal/audio/mixer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

namespace vorple::audio {
namespace {

using ::testing::ElementsAreArray;

Sound makeSound(int channels, std::vector<float> samples) {
  Sound s;
  s.rate = 44100;
  s.channels = channels;
  s.frames = samples.size() / channels;
  s.samples = std::move(samples);
  return s;
}

std::vector<int16_t> pull(Mixer& m, size_t frames) {
  std::vector<int16_t> out(2 * frames, 12345);  // stale bytes must be overwritten
  m.Mix(out.data(), frames);
  return out;
}

TEST(MixerTest, SumsClampsAndTruncatesTowardZero) {
  struct Case {
    const char* name;
    std::vector<Sound> sounds;  // one frame each
    int16_t left, right;
  } cases[] = {
      {"silence", {}, 0, 0},
      {"half scale truncates down", {makeSound(2, {0.5f, -0.5f})}, 16383, -16383},
      {"mono feeds both channels", {makeSound(1, {0.1f})}, 3276, 3276},
      {"two sounds add",
       {makeSound(2, {0.25f, -0.25f}), makeSound(2, {0.25f, -0.25f})},
       16383,
       -16383},
      {"stereo plus mono", {makeSound(2, {0.1f, -0.2f}), makeSound(1, {0.3f})}, 13106, 3276},
      {"clamped at full scale",
       {makeSound(2, {0.75f, -0.75f}), makeSound(2, {0.5f, -0.5f})},
       32767,
       -32767},
      {"full scale inputs", {makeSound(2, {1.0f, -1.0f})}, 32767, -32767},
  };
  for (const Case& c : cases) {
    Mixer m(4);
    for (const Sound& s : c.sounds) m.Add(&s);
    EXPECT_THAT(pull(m, 1), ElementsAreArray({c.left, c.right})) << c.name;
  }
}

TEST(MixerTest, CursorsAdvanceOverlapAndDropAtTheEnd) {
  Sound s = makeSound(1, {0.1f, 0.2f, 0.3f});
  Mixer m(8);
  m.Add(&s);
  EXPECT_THAT(pull(m, 2), ElementsAreArray<int16_t>({3276, 3276, 6553, 6553}));
  m.Add(&s);  // a second copy, two frames behind the first
  EXPECT_EQ(m.Playing(), 2u);
  // Frame 3 of the first copy plus frame 1 of the second; then the first
  // copy has ended and is dropped mid-block.
  EXPECT_THAT(pull(m, 2), ElementsAreArray<int16_t>({13106, 13106, 6553, 6553}));
  EXPECT_EQ(m.Playing(), 1u);
  EXPECT_THAT(pull(m, 3), ElementsAreArray<int16_t>({9830, 9830, 0, 0, 0, 0}));
  EXPECT_EQ(m.Playing(), 0u);
}

TEST(MixerTest, PullsLargerThanTheBlockAreMixedWhole) {
  Sound s = makeSound(2, {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.5f, 0.5f});
  Mixer m(2);
  m.Add(&s);
  EXPECT_THAT(pull(m, 6), ElementsAreArray<int16_t>({3276, 3276, 6553, 6553, 9830, 9830, 13106,
                                                     13106, 16383, 16383, 0, 0}));
}

TEST(MixerTest, FullMixerDropsTheOldestSoundAndIgnoresEmptyOnes) {
  Sound loud = makeSound(1, std::vector<float>(10, 0.5f));
  Sound quiet = makeSound(1, std::vector<float>(10, 0.0f));
  Sound empty = makeSound(1, {});
  Mixer m(4);
  m.Add(&empty);
  EXPECT_EQ(m.Playing(), 0u);
  m.Add(&loud);
  for (size_t i = 0; i < Mixer::MaxPlaying; ++i) m.Add(&quiet);
  EXPECT_EQ(m.Playing(), Mixer::MaxPlaying);
  EXPECT_THAT(pull(m, 1), ElementsAreArray<int16_t>({0, 0}));  // the loud one went first
}

// The output stops after a run of blocks that report no sound, so the report
// must follow the cursors, not the samples: a sound in a silent stretch of
// its own still plays, and the block where a sound ends still sounded.
TEST(MixerTest, MixReportsWhetherAnySoundPlayedAndClearDropsThemAll) {
  Sound hush = makeSound(1, {0.0f, 0.0f, 0.0f});
  Sound s = makeSound(1, {0.1f, 0.2f, 0.3f});
  Mixer m(4);
  std::vector<int16_t> out(2 * 4);
  EXPECT_FALSE(m.Mix(out.data(), 2)) << "nothing playing";
  m.Add(&hush);
  EXPECT_TRUE(m.Mix(out.data(), 2)) << "a sound's own silence is still the sound";
  EXPECT_TRUE(m.Mix(out.data(), 2)) << "the block where the sound ends";
  EXPECT_FALSE(m.Mix(out.data(), 2));
  m.Add(&s);
  m.Add(&hush);
  m.Clear();
  EXPECT_EQ(m.Playing(), 0u);
  EXPECT_FALSE(m.Mix(out.data(), 4));
  EXPECT_THAT(out, ElementsAreArray<int16_t>({0, 0, 0, 0, 0, 0, 0, 0}));
}

// Mix runs on the sound system's real-time thread, which must never wait on
// a hit or the sleep watcher: a held lock gives a block of silence at once,
// and the sound then starts whole with the next block.
TEST(MixerTest, HeldLockGivesSilenceInsteadOfAWait) {
  Sound s = makeSound(1, {0.1f, 0.2f});
  Mixer m(4);
  m.Add(&s);
  std::vector<int16_t> out(2 * 2, 12345);
  m.LockForTesting();
  auto mixed = std::async(std::launch::async, [&] { return m.Mix(out.data(), 2); });
  const bool returned = mixed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  m.UnlockForTesting();
  ASSERT_TRUE(returned) << "Mix waited for the lock";
  EXPECT_FALSE(mixed.get());
  EXPECT_THAT(out, ElementsAreArray<int16_t>({0, 0, 0, 0}));
  EXPECT_THAT(pull(m, 2), ElementsAreArray<int16_t>({3276, 3276, 6553, 6553}));
}

// Gains: each cursor's own times the volume, applied as the sound is mixed;
// the volume reaches sounds already playing. Forget drops only the cursors
// over the given sounds.
TEST(MixerTest, GainsVolumeAndForget) {
  Sound a = makeSound(1, std::vector<float>(8, 0.5f));
  std::vector<Sound> gone = {makeSound(1, std::vector<float>(8, 0.25f)),
                             makeSound(1, std::vector<float>(8, 0.125f))};
  Mixer m(4);
  m.Add(&a, 0.5f);
  EXPECT_THAT(pull(m, 1), ElementsAreArray<int16_t>({8191, 8191}));
  m.SetVolume(0.5f);
  EXPECT_THAT(pull(m, 1), ElementsAreArray<int16_t>({4095, 4095}));
  m.SetVolume(1.0f);
  m.Add(&gone[0]);
  m.Add(&gone[1], 2.0f);
  EXPECT_THAT(pull(m, 1), ElementsAreArray<int16_t>({24575, 24575}));  // 0.25 + 0.25 + 0.25
  m.Forget(gone);
  EXPECT_EQ(m.Playing(), 1u);
  EXPECT_THAT(pull(m, 1), ElementsAreArray<int16_t>({8191, 8191}));
}

// An output that was away drops the sounds whose moment has passed and
// keeps the ones added since the cut.
TEST(MixerTest, DropAddedBeforeKeepsOnlyTheLaterSounds) {
  Sound a = makeSound(2, {0.25f, 0.25f}), b = makeSound(2, {0.5f, 0.5f});
  Mixer m(4);
  m.Add(&a);
  m.Add(&a);
  const auto cut = std::chrono::steady_clock::now();
  m.Add(&b);
  m.DropAddedBefore(cut);
  EXPECT_EQ(m.Playing(), 1u);
  EXPECT_THAT(pull(m, 1), ElementsAreArray({int16_t{16383}, int16_t{16383}}));
  m.Add(&a);
  m.DropAddedBefore(std::chrono::steady_clock::now());
  EXPECT_EQ(m.Playing(), 0u);
}

}  // namespace
}  // namespace vorple::audio
