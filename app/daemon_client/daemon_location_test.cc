// Finding the daemon from the app's own folder in a bundle and in an
// installed tree.
#include "app/daemon_client/daemon_location.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Leaves an empty file at `path`. A failed ASSERT returns from this helper only, so the calling
// test is marked failed but runs on.
void touch(const QString& path) {
  // Opening a file for writing does not create missing parent folders.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(DaemonLocationTest, FindsTheDaemonInEachLayout) {
  struct Case {
    const char* name;
    const char* exeDir;              // relative to a fresh folder
    std::vector<const char*> files;  // created there
    std::vector<const char*> dirs;   // created there
    const char* expected;            // relative, or nullptr for none
  };
  // These rows need the build to pass "../libexec/quimble" and "vorple-core-daemon". From usr/bin,
  // find() then tries usr/Resources/vorple-core-daemon first; where that is a folder, isFile()
  // rejects it and the libexec file is returned.
  const Case cases[] = {
      {"bundle",
       "Quimble.app/Contents/MacOS",
       {"Quimble.app/Contents/Resources/vorple-core-daemon"},
       {},
       "Quimble.app/Contents/Resources/vorple-core-daemon"},
      {"installed",
       "usr/bin",
       {"usr/libexec/quimble/vorple-core-daemon"},
       {},
       "usr/libexec/quimble/vorple-core-daemon"},
      {"both: the bundle's wins",
       "x/bin",
       {"x/Resources/vorple-core-daemon", "x/libexec/quimble/vorple-core-daemon"},
       {},
       "x/Resources/vorple-core-daemon"},
      {"a folder of that name is not the daemon",
       "usr/bin",
       {"usr/libexec/quimble/vorple-core-daemon"},
       {"usr/Resources/vorple-core-daemon"},
       "usr/libexec/quimble/vorple-core-daemon"},
      {"next to the app does not count", "usr/bin", {"usr/bin/vorple-core-daemon"}, {}, nullptr},
      {"nowhere", "usr/bin", {}, {"usr/libexec/quimble"}, nullptr},
  };
  for (const Case& c : cases) {
    // A new folder for each case, removed at the end of the pass, so one case's files cannot
    // satisfy the next.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir top(root.path());
    // No executable is created, since find() works from the folder's path alone.
    ASSERT_TRUE(top.mkpath(QString::fromUtf8(c.exeDir)));
    for (const char* f : c.files) touch(top.filePath(QString::fromUtf8(f)));
    for (const char* d : c.dirs) ASSERT_TRUE(top.mkpath(QString::fromUtf8(d)));

    const QString found = daemon_location::find(top.filePath(QString::fromUtf8(c.exeDir)));
    // A null `expected` becomes an empty string, which is what find() returns when no candidate is
    // a file.
    const QString expected = c.expected ? top.filePath(QString::fromUtf8(c.expected)) : QString();
    EXPECT_EQ(found.toStdString(), expected.toStdString()) << c.name;
  }
}

}  // namespace
