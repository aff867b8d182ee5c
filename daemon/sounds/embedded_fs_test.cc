/*
 * Checks listing and opening in EmbeddedFS on one small tree, whose paths are chosen to sit just
 * inside and just outside what a pattern may match. All the files share the same three bytes,
 * because only paths decide the results.
 */
#include "daemon/sounds/embedded_fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorple {
namespace {

using ::testing::ElementsAreArray;

const unsigned char Bytes123[] = {1, 2, 3};

// The paths are given out of order so that sorted listings prove something. "sounds/sub/c.wav"
// sorts before "sounds/x.wav.bak", so Glob must skip it and go on, while "soundsx/d.wav" lies past
// the folder's prefix and ends the scan.
EmbeddedFS tree() {
  EmbeddedFS::Bytes a(Bytes123, sizeof Bytes123);
  return EmbeddedFS({{"sounds/b.wav", a},
                     {"sounds/a.wav", a},
                     {"sounds/A.WAV", a},
                     {"sounds/sub/c.wav", a},
                     {"sounds/readme.txt", a},
                     {"sounds/x.wav.bak", a},
                     {"soundsx/d.wav", a},
                     {"other/e.wav", a}});
}

TEST(EmbeddedFSTest, GlobMatchesFilesDirectlyInFolderInLexicalOrder) {
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"sounds/*.wav", {"sounds/a.wav", "sounds/b.wav"}},
      {"sounds/*",
       {"sounds/A.WAV", "sounds/a.wav", "sounds/b.wav", "sounds/readme.txt", "sounds/x.wav.bak"}},
      {"sounds/sub/*.wav", {"sounds/sub/c.wav"}},
      {"sounds/b*", {"sounds/b.wav"}},
      {"sounds/*.ogg", {}},
      {"missing/*.wav", {}},
  };
  EmbeddedFS fs = tree();
  for (const Case& c : cases) {
    // The old entry must vanish even when nothing matches.
    std::vector<std::string> got{"stale"};
    EXPECT_TRUE(fs.Glob(c.pattern, &got).ok()) << c.pattern;
    EXPECT_THAT(got, ElementsAreArray(c.want)) << c.pattern;
  }
}

TEST(EmbeddedFSTest, GlobRejectsMalformedPatterns) {
  EmbeddedFS fs = tree();
  // In turn: no slash, an empty folder, an empty name, and a star in the folder part.
  for (const char* pattern : {"*.wav", "/x.wav", "sounds/", "so*nds/a.wav"}) {
    std::vector<std::string> got;
    base::Status s = fs.Glob(pattern, &got);
    EXPECT_TRUE(s.Is(base::Code::Invalid)) << pattern;
    EXPECT_TRUE(got.empty()) << pattern;
  }
}

TEST(EmbeddedFSTest, OpenReturnsBytesOrNotFound) {
  EmbeddedFS fs = tree();
  EmbeddedFS::Bytes bytes;
  ASSERT_TRUE(fs.Open("sounds/a.wav", &bytes).ok());
  // The same address shows that the bytes were not copied.
  EXPECT_EQ(bytes.data(), Bytes123);
  EXPECT_EQ(bytes.size(), sizeof Bytes123);
  EXPECT_TRUE(fs.Open("sounds/missing.wav", &bytes).Is(base::Code::NotFound));
  // A folder is only a prefix of stored paths, not an entry that can be opened.
  EXPECT_TRUE(fs.Open("sounds", &bytes).Is(base::Code::NotFound));
}

}  // namespace
}  // namespace vorple
