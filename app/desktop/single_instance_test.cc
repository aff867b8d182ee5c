// The instance lock's folder and the socket later launches talk to.
#include "app/desktop/single_instance.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>

#include "app/testing/app_test_support.h"

namespace {

using testing_support::waitUntil;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The name is kept as a pointer, not copied, so
  // it must outlive this object; the tests pass literals.
  ScopedEnv(const char* name, const QByteArray* value) : name_(name) {
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is remembered separately.
    had_ = qEnvironmentVariableIsSet(name);
    old_ = qgetenv(name);
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Applies the same conditions as the helper of this name in single_instance.cc, which is local to
// that file. lstat does not follow links, so a symbolic link to a private folder fails too.
bool isPrivateFolder(const QString& dir) {
  struct stat st {};
  if (lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

TEST(SingleInstanceTest, LockFolderIsNeverOneOthersCanWrite) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // A shared folder like /tmp: everyone may write it.
  QString shared = root.filePath("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  // Set with chmod because the mode a new folder gets depends on the umask.
  ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), 01777), 0);
  QString own = root.filePath("own");
  ASSERT_TRUE(QDir().mkdir(own));
  ASSERT_EQ(chmod(QFile::encodeName(own).constData(), 0700), 0);
  QByteArray sharedBytes = QFile::encodeName(shared);
  // Another user's folder, which Qt's own runtime lookup refuses.
  QString foreign = root.filePath("foreign");
  ASSERT_TRUE(QDir().mkdir(foreign));
  ASSERT_EQ(chmod(QFile::encodeName(foreign).constData(), 0700), 0);
  // Giving a folder to another user takes privileges, so an ordinary run skips the whole test
  // here.
  if (chown(QFile::encodeName(foreign).constData(), 65534, 65534) != 0) GTEST_SKIP();
  QByteArray foreignBytes = QFile::encodeName(foreign);
  // Qt falls back to <tmp>/runtime-<user>; another user got there first.
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  QByteArray planted = sharedBytes + "/runtime-" + pw->pw_name;
  ASSERT_EQ(mkdir(planted.constData(), 0700), 0);
  ASSERT_EQ(chown(planted.constData(), 65534, 65534), 0);
  // This folder does not exist yet; defaultDir has to create it on the way to its fallback.
  QByteArray cache = QFile::encodeName(root.filePath("cache"));
  QByteArray ownBytes = QFile::encodeName(own);
  ScopedEnv cacheHome("XDG_CACHE_HOME", &cache);
  ScopedEnv tmp("TMPDIR", &sharedBytes);

  struct Case {
    const char* what;
    const QByteArray* runtime;
  } cases[] = {{"runtime folder unset", nullptr},
               {"runtime folder shared", &sharedBytes},
               {"runtime folder another user's", &foreignBytes}};
  for (const Case& c : cases) {
    // Ends with each pass, so the variable is back to its old value before the next case sets it.
    // The first case creates the fallback folder, and the later two find it already there and must
    // accept it again.
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    QString dir = SingleInstance::defaultDir();
    EXPECT_TRUE(dir.isEmpty() || isPrivateFolder(dir)) << c.what << ": " << dir.toStdString();
    EXPECT_FALSE(dir.isEmpty()) << c.what << ": the cache folder offers a private one";
    EXPECT_NE(QDir(dir).canonicalPath().toStdString(), QDir(shared).canonicalPath().toStdString())
        << c.what;
  }
  // The positive case: a folder with mode 0700 owned by this user is returned as it is, without
  // going to the cache.
  ScopedEnv runtime("XDG_RUNTIME_DIR", &ownBytes);
  EXPECT_EQ(SingleInstance::defaultDir(), own);
}

TEST(SingleInstanceTest, PeerSendingAnEndlessLineIsDropped) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SingleInstance instance(dir.path());
  ASSERT_TRUE(instance.acquire());
  int shown = 0;
  QObject::connect(&instance, &SingleInstance::showRequested, [&] { ++shown; });

  QLocalSocket peer;
  peer.connectToServer(dir.filePath("quimble.socket"));
  ASSERT_TRUE(peer.waitForConnected(2000));
  // No newline is sent, so the instance never has a whole line to read and the bytes stay pending.
  // The first 4096 only reach the limit, which must be exceeded; the next 1024 bring the total to
  // 5120, and the instance aborts the connection.
  peer.write(QByteArray(4096, 'x'));
  peer.write(QByteArray(1024, 'y'));
  peer.flush();
  EXPECT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 5000));

  // A well-behaved launch is still heard afterwards.
  QLocalSocket next;
  next.connectToServer(dir.filePath("quimble.socket"));
  ASSERT_TRUE(next.waitForConnected(2000));
  next.write("show\n");
  next.flush();
  // Exactly one request is expected: the dropped peer's bytes must not have counted as one.
  EXPECT_TRUE(waitUntil([&] { return shown == 1; }, 5000));
}

}  // namespace
