/*
 * Pumps the Qt event loop for tests that wait, captures console output, and controls process-wide
 * state for the length of a test. The scoped helpers act on the console sink, settings store,
 * environment or daemon client in their constructor and again in their destructor, so each must
 * outlive the code that relies on it. useTestIdentity() has to run before the first QSettings is
 * made, because the default format and path apply only to objects constructed later.
 */
#include "app/testing/app_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include "app/daemon_client/ipc_client.h"
#include "app/desktop/console.h"
#include "app/state/settings.h"

namespace testing_support {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    // Checks once more after the deadline, so a condition met during the last pass still counts.
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void spinEventLoop(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

ConsoleCapture::ConsoleCapture() {
  setConsoleSinkForTesting([this](const QString& line) {
    std::string utf8 = line.toStdString();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(utf8));
  });
}

// Detaches the sink first: its lambda holds `this` and would otherwise write into destroyed
// members.
ConsoleCapture::~ConsoleCapture() { setConsoleSinkForTesting({}); }

QStringList ConsoleCapture::lines() const {
  std::vector<std::string> copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy = lines_;
  }
  QStringList out;
  for (const std::string& line : copy) out.append(QString::fromStdString(line));
  return out;
}

QStringList ConsoleCapture::linesStartingWith(const QString& prefix) const {
  QStringList out;
  for (const QString& line : lines()) {
    if (line.startsWith(prefix)) out.append(line);
  }
  return out;
}

void ConsoleCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

ScopedTestSettings::ScopedTestSettings() {
  QSettings().clear();
  QSettings().sync();
}

ScopedTestSettings::~ScopedTestSettings() {
  QSettings().clear();
  QSettings().sync();
}

// `had_` keeps an unset variable apart from one set to an empty value, so the destructor can
// restore either.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
  // Null, not empty: QByteArray("") sets the variable to an empty value, QByteArray() unsets it.
  if (value.isNull()) {
    qunsetenv(name);
  } else {
    qputenv(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    qputenv(name_.constData(), old_);
  } else {
    qunsetenv(name_.constData());
  }
}

void useTestIdentity(const QString& settingsDir) {
  settings::nameApplication();
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir);
  // The user's sounds folder too, out of the real home.
  qputenv("XDG_DATA_HOME", (settingsDir + QStringLiteral("/data")).toUtf8());
}

void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot write %s", qPrintable(path));
  file.write(content);
}

QStringList readLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // A final LF leaves an empty last piece: "a\nb\n" splits into "a", "b" and "", and the last is
  // dropped. An empty file gives no lines.
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

UseFakeDaemon::UseFakeDaemon() {
  IpcClient::setResourcesDirForTesting(QStringLiteral(QUIMBLE_FAKE_RESOURCES_DIR));
}

UseFakeDaemon::~UseFakeDaemon() { IpcClient::setResourcesDirForTesting(QString()); }

}  // namespace testing_support
