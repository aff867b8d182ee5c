// The shared rule for which files are sounds and how names map to them: the
// app lists a sound under the name the daemon finds it by.
#include "protocol/facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

bool reserved(std::string_view stem) { return stem == "default" || stem == "fart"; }

TEST(ProtocolFactsTest, WhichFilesAreSounds) {
  struct Case {
    const char* file;
    std::optional<std::string_view> stem;
  };
  const Case cases[] = {
      {"boom.wav", "boom"},
      {"Boom.FLAC", "Boom"},           // extensions in any case
      {"boom.mp3.wav", "boom.mp3"},    // the stem ends at the last dot
      {"boom.wav.txt", std::nullopt},  // not an audio extension
      {"boom", std::nullopt},
      {".boom.wav", std::nullopt},  // hidden
      {".boom.wav.part", std::nullopt},
      {".wav", std::nullopt},
      {"a\\b.ogg", std::nullopt},  // not a name the daemon accepts
      {"x.opus", "x"},
      {"x.oga", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protocol::SoundFileStem(c.file), c.stem) << c.file;
  }
}

TEST(ProtocolFactsTest, NamesAndStemsMapBothWays) {
  struct Case {
    const char* stem;
    const char* name;
  };
  const Case cases[] = {
      {"boom", "boom"},
      {"fart", "fart (mine)"},
      {"default", "default (mine)"},
      {"boom (mine)", "boom (mine)"},  // a file really named so
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protocol::SoundNameOfStem(c.stem, reserved), c.name);
    EXPECT_EQ(protocol::StemOfSoundName(c.name, reserved), std::string(c.stem)) << c.name;
  }
  // The built-in names themselves, and names no file can have, are no user sound.
  for (const char* name : {"fart", "default", "", ".hidden", "a/b", "a\\b"}) {
    EXPECT_EQ(protocol::StemOfSoundName(name, reserved), std::nullopt) << name;
  }
  EXPECT_EQ(protocol::StemOfSoundName(std::string(256, 'x'), reserved), std::nullopt);
  // A stem whose name would stand for another file's stem is no sound's.
  EXPECT_TRUE(protocol::IsSoundStem("fart", reserved));
  EXPECT_TRUE(protocol::IsSoundStem("boom (mine)", reserved));
  EXPECT_FALSE(protocol::IsSoundStem("fart (mine)", reserved));
  EXPECT_FALSE(protocol::IsSoundStem(".fart", reserved));
  EXPECT_EQ(protocol::StemOfSoundName(std::string(255, 'x'), reserved), std::string(255, 'x'));
}

}  // namespace
