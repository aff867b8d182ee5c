// The shared rule for which files are sounds and how names map to them: the
// app lists a sound under the name the daemon finds it by. And the setting
// and event rows: keys each side can find, defaults their own rows allow.
#include "protocol/facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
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

// The daemon folds a key to lower case before it looks for a row, so a wire
// key with a capital, or one used twice, would never be matched; the app's
// store keeps one value per stored key.
TEST(ProtocolFactsTest, SettingRowsAreFindableAndSelfConsistent) {
  std::set<std::string_view> wire, stored;
  for (std::size_t i = 0; i < protocol::setting::Count; ++i) {
    const protocol::Setting& row = protocol::Settings[i];
    SCOPED_TRACE(std::string(row.Wire));
    EXPECT_TRUE(wire.insert(row.Wire).second);
    EXPECT_TRUE(stored.insert(row.Stored).second);
    EXPECT_NE(row.Wire, protocol::CmdKey);
    EXPECT_FALSE(row.Wire.empty());
    for (char c : row.Wire) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    EXPECT_EQ(protocol::SettingOfWireKey(row.Wire), i);
    const protocol::Range& r = row.Limits;
    if (row.Kind == protocol::Type::Number && r.Min < r.Max) {
      EXPECT_GE(row.Default.Number, r.Min);
      EXPECT_LE(row.Default.Number, r.Max);
      if (r.Clamped) {
        EXPECT_GE(row.Unsent.Number, r.Min);
        EXPECT_LE(row.Unsent.Number, r.Max);
      }
    } else {
      // Only a number has a range.
      EXPECT_FALSE(r.Clamped);
      EXPECT_EQ(r.Min, r.Max);
    }
  }
  EXPECT_EQ(protocol::SettingOfWireKey("Sound"), std::nullopt);
  EXPECT_EQ(protocol::SettingOfWireKey("selectedSound"), std::nullopt);
}

TEST(ProtocolFactsTest, EachEventRowIsFoundOnlyUnderItsOwnType) {
  std::set<std::string_view> actions;
  for (std::size_t i = 0; i < protocol::event::Count; ++i) {
    const protocol::Event& row = protocol::Events[i];
    SCOPED_TRACE(std::string(row.Action));
    EXPECT_TRUE(actions.insert(row.Action).second);
    ASSERT_TRUE(row.Type == protocol::type::Event || row.Type == protocol::type::Error);
    EXPECT_EQ(protocol::EventOfPair(row.Type, row.Action), i);
    const std::string_view other =
        row.Type == protocol::type::Event ? protocol::type::Error : protocol::type::Event;
    EXPECT_EQ(protocol::EventOfPair(other, row.Action), std::nullopt);
  }
  EXPECT_EQ(protocol::EventOfPair("event", "Hit"), std::nullopt);
  EXPECT_EQ(protocol::EventOfPair("event", ""), std::nullopt);
}

}  // namespace
