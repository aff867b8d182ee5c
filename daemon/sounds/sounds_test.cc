// The compiled-in sounds must keep the exact sizes, formats and chunk layout
// the player and the rest of the daemon were built around.
#include "daemon/sounds/sounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "daemon/sounds/sound_names.h"

namespace vorple {
namespace {

uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(SoundsTest, ListsTheThreeSoundsInOrder) {
  std::vector<std::string> paths;
  ASSERT_TRUE(SoundsFS().Glob("sounds/*.wav", &paths).ok());
  EXPECT_THAT(paths, ::testing::ElementsAre("sounds/anime-ahhh.wav", "sounds/fart.wav",
                                            "sounds/what_da_dog_doing.wav"));
}

// The app offers SoundNames in its picker and sends the chosen one; the
// player knows each sound by its file name without ".wav", in the order it
// lists them.
TEST(SoundsTest, TheNamesTheAppOffersAreTheSoundsThePlayerLoads) {
  std::vector<std::string> paths;
  ASSERT_TRUE(SoundsFS().Glob("sounds/*.wav", &paths).ok());
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(7, path.size() - 11));
  EXPECT_THAT(names, ::testing::ElementsAreArray(SoundNames.begin(), SoundNames.end()));
}

TEST(SoundsTest, EachFileKeepsItsSizeFormatAndChunkLayout) {
  struct Case {
    const char* path;
    size_t size;
    uint32_t rate;
    uint16_t channels;
    uint32_t frames;
  } cases[] = {
      {"sounds/anime-ahhh.wav", 151552, 44100, 2, 36864},
      {"sounds/fart.wav", 17920, 22050, 1, 6912},
      {"sounds/what_da_dog_doing.wav", 221184, 44100, 2, 54272},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EmbeddedFS::Bytes b;
    EXPECT_TRUE(SoundsFS().Open(c.path, &b).ok());
    EXPECT_EQ(b.size(), c.size);
    if (b.size() != c.size) continue;  // the header checks below would read past the end
    const unsigned char* p = b.data();
    EXPECT_EQ(std::memcmp(p, "RIFF", 4), 0);
    EXPECT_EQ(le32(p + 4), c.size - 8);
    EXPECT_EQ(std::memcmp(p + 8, "WAVE", 4), 0);

    EXPECT_EQ(std::memcmp(p + 12, "fmt ", 4), 0);
    EXPECT_EQ(le32(p + 16), 16u);
    EXPECT_EQ(le16(p + 20), 1);  // uncompressed PCM
    EXPECT_EQ(le16(p + 22), c.channels);
    EXPECT_EQ(le32(p + 24), c.rate);
    EXPECT_EQ(le32(p + 28), c.rate * c.channels * 2u);
    EXPECT_EQ(le16(p + 32), c.channels * 2);
    EXPECT_EQ(le16(p + 34), 16);

    EXPECT_EQ(std::memcmp(p + 36, "FLLR", 4), 0);
    EXPECT_EQ(le32(p + 40), 4044u);

    const unsigned char* data = p + 44 + 4044;
    EXPECT_EQ(std::memcmp(data, "data", 4), 0);
    EXPECT_EQ(le32(data + 4), c.frames * c.channels * 2u);
    EXPECT_EQ(data + 8 + le32(data + 4), p + c.size);  // nothing after the data
  }
}

}  // namespace
}  // namespace vorple
