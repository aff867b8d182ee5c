// The player with the user's own sounds: loading in the background, packs,
// levels, and the budget of what stays decoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/internal/audio/user_sounds/user_sounds_test_util.h"
#include "daemon/sounds/sounds.h"

namespace vorple::audio {
namespace {

using namespace testing_util;

class PlayerUserSoundsTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ASSERT_TRUE(
        internal::InitWithOpenerForTesting(SoundsFS(), internal::OpenWithoutDeviceForTesting).ok());
    StartUserSounds(folder_.string(), [this](const std::string& name) { failed_.push_back(name); });
  }
  void TearDown() override { internal::ResetForTesting(); }

  void select(const std::string& name) {
    SelectSound(name);
    internal::WaitForLoaderForTesting();
  }
  // The left sample of the first frame of the next hit, the hit then
  // played out (the sounds here are short).
  float hitLevel(double magnitude = 0) {
    PlayHitSound(magnitude);
    std::vector<int16_t> out(2 * 4000);
    internal::MixBlockForTesting(out.data(), 4000);
    return static_cast<float>(out[0]) / 32767.0f;
  }

  std::vector<std::string> failed_;
};

TEST_F(PlayerUserSoundsTest, SelectingLoadsInTheBackgroundAndReportsWhatCannotBeUsed) {
  writeLevel(folder_ / "boom.wav", 0.5f, 100);
  writeLevel(folder_ / "fart.wav", 0.25f, 100);
  std::ofstream(folder_ / "bad.wav") << "not audio";
  struct Step {
    const char* select;
    const char* current;
    std::vector<std::string> failed;  // so far
  } steps[] = {
      {"boom", "boom", {}},         {"bad", "boom", {"bad"}},
      {"nothing", "boom", {"bad"}}, {"../boom", "boom", {"bad"}},
      {".boom", "boom", {"bad"}},   {"default", "boom", {"bad"}},
      {"fart", "fart", {"bad"}},    {"fart (mine)", "fart (mine)", {"bad"}},
  };
  for (const Step& s : steps) {
    select(s.select);
    EXPECT_EQ(internal::CurrentSoundForTesting(), s.current) << s.select;
    EXPECT_EQ(failed_, s.failed) << s.select;
  }
  EXPECT_NEAR(hitLevel(), 0.25f, 1e-3);
  select("boom");
  EXPECT_NEAR(hitLevel(), 0.5f, 1e-3);
}

TEST_F(PlayerUserSoundsTest, ABrokenFileIsTriedOnceUntilItChanges) {
  // The app sends the chosen name with every change of a setting; a file
  // that failed is not decoded, logged or reported again for each of them.
  writeLevel(folder_ / "boom.wav", 0.5f, 100);
  std::ofstream(folder_ / "bad.ogg") << "OggS not really";
  testing::internal::CaptureStderr();
  struct Step {
    const char* select;
    std::vector<std::string> failed;  // so far
  } steps[] = {
      {"boom", {}},      {"bad", {"bad"}},        {"bad", {"bad"}}, {"bad", {"bad"}},
      {"boom", {"bad"}}, {"bad", {"bad", "bad"}},  // chosen anew: told again, from memory
  };
  for (const Step& s : steps) {
    select(s.select);
    EXPECT_EQ(failed_, s.failed) << s.select;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("cannot use sound"); at != std::string::npos;
       at = log.find("cannot use sound", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_EQ(internal::CurrentSoundForTesting(), "boom");
  // Mended under the same name, it loads with the next selection.
  fs::remove(folder_ / "bad.ogg");
  writeLevel(folder_ / "bad.ogg", 0.25f, 100);
  fs::rename(folder_ / "bad.ogg", folder_ / "bad.wav");
  select("bad");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "bad");
  EXPECT_NEAR(hitLevel(), 0.25f, 1e-3);
}

TEST_F(PlayerUserSoundsTest, ALoadThatThrowsFailsThatSoundOnly) {
  // The loader thread lives as long as the daemon: running out of memory
  // in one load fails that sound, and the next selection loads as usual.
  writeLevel(folder_ / "boom.wav", 0.5f, 100);
  internal::SetLoadHookForTesting([] { throw std::bad_alloc(); });
  select("boom");
  EXPECT_EQ(failed_, std::vector<std::string>{"boom"});
  EXPECT_EQ(internal::CurrentSoundForTesting(), "anime-ahhh");
  internal::SetLoadHookForTesting(nullptr);
  select("boom");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "boom");
}

TEST_F(PlayerUserSoundsTest, APackNeverPlaysTheSameFileTwiceInARow) {
  for (int files : {2, 3}) {
    const std::string pack = "pack" + std::to_string(files);
    for (int i = 1; i <= files; ++i) {
      fs::create_directories(folder_ / pack);
      writeLevel(folder_ / pack / (std::to_string(i) + ".wav"), 0.1f * static_cast<float>(i), 50);
    }
    select(pack);
    ASSERT_EQ(internal::CurrentSoundForTesting(), pack);
    std::set<int> heard;
    int last = 0;
    for (int hit = 0; hit < 20; ++hit) {
      int which = static_cast<int>(std::lround(hitLevel() * 10));
      EXPECT_NE(which, last) << pack << " hit " << hit;
      heard.insert(which);
      last = which;
    }
    EXPECT_EQ(heard.size(), static_cast<size_t>(files)) << pack;
  }
}

TEST_F(PlayerUserSoundsTest, VolumeAndDynamics) {
  struct Gain {
    double magnitude, threshold, want;
  } gains[] = {
      {0.5000001, 0.5, 0.35}, {1.0, 0.5, 0.675}, {2.0, 0.5, 1.0},  {9.0, 0.5, 1.0},
      {0.3, 0.0, 1.0},        {0.3, -1.0, 1.0},  {0.1, 0.5, 0.35},
  };
  for (const Gain& g : gains) {
    EXPECT_NEAR(DynamicsGain(g.magnitude, g.threshold), g.want, 1e-6)
        << g.magnitude << " over " << g.threshold;
  }
  writeLevel(folder_ / "boom.wav", 0.8f, 100);
  select("boom");
  struct Step {
    double volume;
    bool dynamics;
    double magnitude;
    float want;
  } steps[] = {
      {1.0, false, 0.6, 0.8f},  {0.25, false, 0.6, 0.2f},   {2.0, false, 0.6, 0.8f},
      {-1.0, false, 0.6, 0.0f}, {1.0, true, 0.5001, 0.28f}, {1.0, true, 2.0, 0.8f},
      {0.5, true, 2.0, 0.4f},
  };
  for (const Step& s : steps) {
    SetLevels(s.volume, s.dynamics, 0.5);
    EXPECT_NEAR(hitLevel(s.magnitude), s.want, 3e-3) << s.volume << " " << s.dynamics;
  }
}

TEST_F(PlayerUserSoundsTest, OverTheBudgetTheLeastRecentlyUsedSoundsGoEvenWhilePlaying) {
  // Seven sounds of 30 s, 10.6 MB each once converted: the seventh pushes
  // the first out, which stops as it is freed.
  for (int i = 0; i < 7; ++i) {
    writeSine(folder_ / ("s" + std::to_string(i) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
              OutRate, 2, 30);
  }
  select("s0");
  PlayHitSound();
  EXPECT_EQ(internal::PlayingForTesting(), 1u);
  for (int i = 1; i < 6; ++i) select("s" + std::to_string(i));
  EXPECT_EQ(internal::PlayingForTesting(), 1u) << "six fit";
  select("s6");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "s6");
  EXPECT_EQ(internal::PlayingForTesting(), 0u) << "the first was evicted and stopped";
  std::vector<int16_t> out(2 * 64);
  internal::MixBlockForTesting(out.data(), 64);
  PlayHitSound();
  EXPECT_EQ(internal::PlayingForTesting(), 1u);
  // Back to the first: it loads again.
  select("s0");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "s0");
  EXPECT_TRUE(failed_.empty());
}

}  // namespace
}  // namespace vorple::audio
