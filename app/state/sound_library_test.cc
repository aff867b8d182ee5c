// The user's sounds as the picker lists them: files and packs from the
// folder, built-in names kept apart, the list following the folder, and
// adding a file.
#include "app/state/sound_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/testing/app_test_support.h"
#include "protocol/facts.h"

namespace {

// The fsync and rename calls of this process, in order, while a test
// records them: "fsync <path>" (the path the descriptor has) and
// "rename <from> <to>".
std::mutex traceMutex;
std::vector<std::string>* trace = nullptr;

void traced(const std::string& line) {
  std::lock_guard<std::mutex> lock(traceMutex);
  if (trace != nullptr) trace->push_back(line);
}

}  // namespace

// Calls from the copy (and from Qt) come here first, then go to the C
// library's own.
extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  char path[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  traced("fsync " + std::string(path, n > 0 ? static_cast<size_t>(n) : 0));
  return real(fd);
}
extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real =
      reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  traced(std::string("rename ") + from + " " + to);
  return real(from, to);
}

namespace {

using testing_support::waitUntil;
using testing_support::writeFile;

class SoundLibraryTest : public ::testing::Test {
 protected:
  // Adds and waits for the copy; the sound's name, empty when refused.
  static QString add(SoundLibrary& library, const QString& path, bool replace) {
    return addNative(library, SoundLibrary::nativePath(path), replace);
  }
  static QString addNative(SoundLibrary& library, const QByteArray& path, bool replace) {
    bool done = false;
    QString name;
    library.addFile(path, replace, [&](const QString& added) {
      name = added;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return name;
  }
  void SetUp() override {
    QDir(SoundLibrary::folder()).removeRecursively();
    QDir().mkpath(SoundLibrary::folder());
  }
  void TearDown() override { QDir(SoundLibrary::folder()).removeRecursively(); }
  static QString at(const QString& rel) { return SoundLibrary::folder() + "/" + rel; }
  static void put(const QString& rel) {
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
  EXPECT_EQ(library.nameForFile(SoundLibrary::nativePath(mp3)), "boom");
  EXPECT_TRUE(library.wouldReplace(SoundLibrary::nativePath(mp3)));
  EXPECT_EQ(add(library, mp3, /*replace=*/false), "");
  EXPECT_TRUE(QFile::exists(at("boom.wav")));
  EXPECT_EQ(add(library, mp3, /*replace=*/true), "boom");
  EXPECT_FALSE(QFile::exists(at("boom.wav")));  // one file per name, or the old one would play
  EXPECT_EQ(testing_support::readLines(at("boom.mp3")), QStringList{"new"});
  const QString fart = elsewhere.filePath("fart.flac");
  writeFile(fart, "x");
  EXPECT_FALSE(library.wouldReplace(SoundLibrary::nativePath(fart)));
  EXPECT_EQ(add(library, fart, false), "fart (mine)");
  EXPECT_EQ(library.userSounds(), (QStringList{"boom", "fart (mine)"}));
  const QString text = elsewhere.filePath("notes.txt");
  writeFile(text, "x");
  EXPECT_EQ(add(library, text, true), "");
  EXPECT_EQ(QDir(SoundLibrary::folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(SoundLibraryTest, AReplacementThatFailsLeavesTheOldSound) {
  // The old file goes only once the new one has its name: a copy or a
  // rename that fails must not leave the sound with no file at all.
  QTemporaryDir elsewhere;
  struct Case {
    const char* name;
    const char* source;
    QByteArray bytes;
    const char* inTheWay;  // a folder already holding the new file's name
  } cases[] = {
      {"the copy fails", "boom.flac", "", nullptr},
      {"the rename fails", "boom.mp3", "new", "boom.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(SoundLibrary::folder());
    writeFile(at("boom.wav"), "old");
    if (c.inTheWay != nullptr) put(QString(c.inTheWay) + "/a.wav");
    const QString source = elsewhere.filePath(c.source);
    writeFile(source, c.bytes);
    SoundLibrary library;
    EXPECT_EQ(add(library, source, /*replace=*/true), "");
    EXPECT_EQ(testing_support::readLines(at("boom.wav")), QStringList{"old"});
    EXPECT_EQ(QDir(SoundLibrary::folder()).entryList(QDir::Files | QDir::Hidden).join('|'),
              "boom.wav");
    QDir(SoundLibrary::folder()).removeRecursively();
  }
}

TEST_F(SoundLibraryTest, TheCopyIsOnDiskBeforeItTakesTheName) {
  // Renamed unsynced, a crash could leave the name on an empty or torn
  // file; the folder is synced after, so the new name and the old file's
  // removal last too.
  QTemporaryDir elsewhere;
  writeFile(elsewhere.filePath("boom.mp3"), "new");
  put("boom.wav");
  SoundLibrary library;
  std::vector<std::string> calls;
  {
    std::lock_guard<std::mutex> lock(traceMutex);
    trace = &calls;
  }
  const QString name = add(library, elsewhere.filePath("boom.mp3"), /*replace=*/true);
  {
    std::lock_guard<std::mutex> lock(traceMutex);
    trace = nullptr;
  }
  ASSERT_EQ(name, "boom");
  // Renames name the folder as it was given; a descriptor's path is the
  // real one.
  const std::string given = QFile::encodeName(SoundLibrary::folder()).toStdString();
  const std::string real =
      QFile::encodeName(QDir(SoundLibrary::folder()).canonicalPath()).toStdString();
  std::string log;
  for (const std::string& call : calls) log += call + "\n";
  const auto at = [&](const std::string& line) {
    const auto it = std::find(calls.begin(), calls.end(), line);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
  };
  const std::string into = " " + given + "/boom.mp3";
  const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.rfind("rename " + given + "/.adding-", 0) == 0 && call.size() > into.size() &&
           call.compare(call.size() - into.size(), into.size(), into) == 0;
  });
  ASSERT_NE(renamed, calls.end()) << log;
  const std::string part =
      renamed->substr(("rename " + given + "/").size(),
                      renamed->size() - ("rename " + given + "/").size() - into.size());
  const int renamedAt = static_cast<int>(renamed - calls.begin());
  const int synced = at("fsync " + real + "/" + part);
  EXPECT_GE(synced, 0) << log;
  EXPECT_LT(synced, renamedAt) << log;
  EXPECT_GT(at("fsync " + real), renamedAt) << log;
}

TEST_F(SoundLibraryTest, ListsOnlyNamesTheDaemonCanReach) {
  // A backslash is never in a wire name, and "fart (mine)" is the name of
  // fart.wav: a file named so would be listed twice, or not be found.
  for (const char* rel : {"back\\slash.wav", "fart (mine).wav", "fart.wav", "ok.wav",
                          "odd\\pack/a.wav", "default (mine)/a.wav", "odd files/x\\y.wav"}) {
    put(rel);
  }
  SoundLibrary library;
  EXPECT_EQ(library.userSounds().join('|').toStdString(), "fart (mine)|ok");
}

TEST_F(SoundLibraryTest, AddingTakesOnlyWhatTheDaemonCanUse) {
  QTemporaryDir elsewhere;
  auto from = [&](const QString& name) { return elsewhere.filePath(name); };
  QFile::link("/dev/zero", from("zero.wav"));
  QDir(elsewhere.path()).mkdir("folder.wav");
  writeFile(from("empty.wav"), "");
  const auto sized = [&](const QString& name, qint64 bytes) {
    QFile file(from(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    ASSERT_TRUE(file.resize(bytes));
  };
  sized("big.wav", 40 << 20);  // past any sound the daemon plays
  sized("over.wav", static_cast<qint64>(protocol::MaxUserFileBytes) + 1);
  writeFile(from("back\\slash.wav"), "x");
  SoundLibrary library;
  for (const char* name :
       {"zero.wav", "folder.wav", "empty.wav", "big.wav", "over.wav", "back\\slash.wav"}) {
    EXPECT_EQ(add(library, from(name), /*replace=*/true).toStdString(), "") << name;
  }
  const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  EXPECT_EQ(QDir(SoundLibrary::folder()).entryList(all).join('|').toStdString(), "");
  // Kept: its mode is the folder's usual one, not the source's; a name near
  // the file-name limit still fits its hidden copy; and a file named for
  // the clash suffix lands where that name is found.
  writeFile(from("loud.wav"), "x");
  ASSERT_EQ(chmod(QFile::encodeName(from("loud.wav")).constData(), 0777), 0);
  EXPECT_EQ(add(library, from("loud.wav"), true), "loud");
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(at("loud.wav")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  const QString longStem(250, QLatin1Char('n'));
  writeFile(from(longStem + ".wav"), "x");
  EXPECT_EQ(add(library, from(longStem + ".wav"), true), longStem);
  writeFile(from("fart (mine).ogg"), "x");
  EXPECT_EQ(library.nameForFile(SoundLibrary::nativePath(from("fart (mine).ogg"))), "fart (mine)");
  EXPECT_EQ(add(library, from("fart (mine).ogg"), true), "fart (mine)");
  EXPECT_TRUE(QFile::exists(at("fart.ogg")));
  // The largest sound: 64-bit samples, 15 MB of them decoded.
  sized("wide.wav", 30 << 20);
  EXPECT_EQ(add(library, from("wide.wav"), true), "wide");
  EXPECT_EQ(QFileInfo(at("wide.wav")).size(), 30 << 20);
  EXPECT_EQ(library.userSounds(), (QStringList{"fart (mine)", "loud", longStem, "wide"}));
  EXPECT_EQ(QDir(SoundLibrary::folder()).entryList(all).size(), 4);  // no part left behind
}

TEST_F(SoundLibraryTest, AddingCopiesOffTheMainThread) {
  // A FIFO under an audio name would block whoever opens it for reading;
  // it is refused without waiting, and the main thread is never held.
  QTemporaryDir elsewhere;
  const QByteArray fifo = QFile::encodeName(elsewhere.filePath("pipe.wav"));
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  SoundLibrary library;
  bool done = false;
  QString name = "unset";
  library.addFile(fifo, true, [&](const QString& added) {
    name = added;
    done = true;
  });
  EXPECT_FALSE(done) << "done is called from the event loop, never inside addFile";
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(name.toStdString(), "");
  // A name that is not UTF-8, as a file manager drops it: found by its
  // bytes, and added under a name the picker can show and the daemon be sent.
  const QByteArray odd = QFile::encodeName(elsewhere.path()) + "/caf\xe9 \xff.wav";
  ASSERT_EQ(::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644)), 0);
  ASSERT_EQ(::truncate(odd.constData(), 10), 0);
  const QUrl url = QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"));
  EXPECT_EQ(SoundLibrary::nativePath(url), odd);
  const QString expected = QString::fromUtf8("caf\xef\xbf\xbd \xef\xbf\xbd");
  EXPECT_EQ(library.nameForFile(odd), expected);
  EXPECT_EQ(addNative(library, SoundLibrary::nativePath(url), true), expected);
  EXPECT_EQ(library.userSounds(), QStringList{expected});
}

}  // namespace
