// The user's sounds as the picker lists them: files and packs from the
// folder, built-in names kept apart, the list following the folder, and
// adding a file.
#include "app/state/sound_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/testing/app_test_support.h"

namespace {

using testing_support::waitUntil;
using testing_support::writeFile;

// Gives each test an existing, empty sounds folder and deletes it afterwards. Tests create their
// SoundLibrary as a local, so its watcher is gone before TearDown removes the folder.
class SoundLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(SoundLibrary::folder()).removeRecursively();
    QDir().mkpath(SoundLibrary::folder());
  }
  void TearDown() override { QDir(SoundLibrary::folder()).removeRecursively(); }
  static QString at(const QString& rel) { return SoundLibrary::folder() + "/" + rel; }
  static void put(const QString& rel) {
    // Creates the parent first, since writeFile makes no directories: "pack/a.wav" needs pack/.
    // The bytes don't matter, as the library judges a file by its suffix alone.
    QDir().mkpath(QFileInfo(at(rel)).path());
    writeFile(at(rel), "RIFF");
  }
};

TEST_F(SoundLibraryTest, ListsFilesAndPacksAndKeepsBuiltInNamesApart) {
  // The two boom files share one entry, and so do fart.opus and fart/x.wav, both named "fart
  // (mine)". Only the last suffix is cut, so song.mp3.ogg is listed as "song.mp3"; empty/ holds no
  // audio and is no pack.
  for (const char* rel :
       {"boom.wav", "Zap.MP3", "boom.flac", "song.mp3.ogg", "fart.opus", "default.wav", "notes.txt",
        ".hidden.wav", "pack/a.wav", "pack/b.oga", "empty/readme.txt", "fart/x.wav"}) {
    put(rel);
  }
  QFile::link(at("boom.wav"), at("linked.wav"));
  SoundLibrary library;
  // Sorted by UTF-8 bytes, so "Zap" (0x5A) comes before "boom" (0x62).
  EXPECT_EQ(library.userSounds(),
            (QStringList{"Zap", "boom", "default (mine)", "fart (mine)", "pack", "song.mp3"}));
  EXPECT_TRUE(library.contains("fart"));
  EXPECT_TRUE(library.contains("pack"));
  EXPECT_FALSE(library.contains("linked"));
  EXPECT_EQ(library.effectiveSound("boom"), "boom");
  EXPECT_EQ(library.effectiveSound("gone"), "default");
}

TEST_F(SoundLibraryTest, FollowsFilesAddedAndRemovedWhileRunning) {
  SoundLibrary library;
  QSignalSpy changed(&library, &SoundLibrary::changed);
  EXPECT_TRUE(library.userSounds().isEmpty());
  put("boom.wav");
  ASSERT_TRUE(waitUntil([&] { return library.userSounds() == QStringList{"boom"}; }));
  put("pack/a.wav");  // a new folder, then its first file
  ASSERT_TRUE(waitUntil([&] { return library.userSounds() == QStringList({"boom", "pack"}); }));
  QFile::remove(at("boom.wav"));
  ASSERT_TRUE(waitUntil([&] { return library.userSounds() == QStringList{"pack"}; }));
  // refresh() emits only when the list differs, and the waits saw three changes: boom, then boom
  // and pack, then pack alone.
  EXPECT_GE(changed.size(), 3);
}

TEST_F(SoundLibraryTest, AddingCopiesAndReplacesOnlyWhenAsked) {
  QTemporaryDir elsewhere;
  const QString mp3 = elsewhere.filePath("boom.mp3");
  writeFile(mp3, "new");
  put("boom.wav");
  SoundLibrary library;
  EXPECT_EQ(library.nameForFile(mp3), "boom");
  EXPECT_TRUE(library.wouldReplace(mp3));
  EXPECT_EQ(library.addFile(mp3, /*replace=*/false), "");
  EXPECT_TRUE(QFile::exists(at("boom.wav")));
  EXPECT_EQ(library.addFile(mp3, /*replace=*/true), "boom");
  EXPECT_FALSE(QFile::exists(at("boom.wav")));  // one file per name, or the old one would play
  EXPECT_EQ(testing_support::readLines(at("boom.mp3")), QStringList{"new"});
  const QString fart = elsewhere.filePath("fart.flac");
  writeFile(fart, "x");
  // The built-in fart does not count: the file maps to "fart (mine)", which is not listed yet.
  EXPECT_FALSE(library.wouldReplace(fart));
  EXPECT_EQ(library.addFile(fart, false), "fart (mine)");
  EXPECT_EQ(library.userSounds(), (QStringList{"boom", "fart (mine)"}));
  const QString text = elsewhere.filePath("notes.txt");
  writeFile(text, "x");
  EXPECT_EQ(library.addFile(text, true), "");
  // Counting hidden files too shows that no ".part" copy stayed behind: only boom.mp3 and
  // fart.flac remain.
  EXPECT_EQ(QDir(SoundLibrary::folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
