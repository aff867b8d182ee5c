// Helpers shared by the application's tests (GoogleTest with a QApplication).
//
// Link quimble_app_testing, and quimble_app_test_main for a main() that
// creates an offscreen QApplication named like the real one and points
// QSettings at a private temporary store before any test runs.
// QUIMBLE_FAKE_RESOURCES_DIR names a folder holding the fake daemon as
// vorple-core-daemon (see fake_daemon.cc for how to drive it).
//
// Main thread only, except that ConsoleCapture collects lines from any thread.
#ifndef QUIMBLE_APP_TESTING_APP_TEST_SUPPORT_H_
#define QUIMBLE_APP_TESTING_APP_TEST_SUPPORT_H_

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Runs the Qt event loop until `condition` holds or `timeoutMs` passes;
// returns the condition's last value. Use generous deadlines.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Runs the event loop for about `ms`, for checks that something did NOT happen.
void spinEventLoop(int ms);

// Collects every console line while it exists.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  QStringList lines() const;
  // Lines starting with `prefix`.
  QStringList linesStartingWith(const QString& prefix) const;
  void clear();

 private:
  // Plain strings: implicitly shared Qt values handed between threads confuse
  // ThreadSanitizer, which cannot see Qt's own synchronisation.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Names the application as the real one is named and points QSettings at an
// INI store in `settingsDir`, and the sounds folder (XDG_DATA_HOME) under it,
// so tests never touch the user's settings or sounds.
void useTestIdentity(const QString& settingsDir);

// Empties the test settings store now and again when it goes away.
class ScopedTestSettings {
 public:
  ScopedTestSettings();
  ~ScopedTestSettings();
};

// Sets an environment variable (or unsets it for a null value) and restores
// the earlier state when it goes away. The daemon client passes the
// environment on, so this is how tests steer the fake daemon.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value);
  ~ScopedEnv();

 private:
  QByteArray name_;
  bool had_;
  QByteArray old_;
};

// Writes `content` to `path`, replacing it.
void writeFile(const QString& path, const QByteArray& content);

// The lines of a fake daemon record file (empty when it does not exist).
QStringList readLines(const QString& path);

// Points IpcClient at the fake daemon's bundle folder while it exists.
class UseFakeDaemon {
 public:
  UseFakeDaemon();
  ~UseFakeDaemon();
};

}  // namespace testing_support

#endif  // QUIMBLE_APP_TESTING_APP_TEST_SUPPORT_H_
