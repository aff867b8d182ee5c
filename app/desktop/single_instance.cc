#include "app/desktop/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "app/desktop/console.h"

namespace {
constexpr char ShowRequest[] = "show\n";
// Requests are single short lines; a peer that sends more than this without
// a newline is not a launch of ours, and its bytes would only pile up.
constexpr qint64 MaxPendingLine = 4096;

// A folder only this user can enter or write: a lock there cannot be
// planted or taken by anyone else.
bool isPrivateFolder(const QString& dir) {
  struct stat st {};
  if (lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}
}  // namespace

SingleInstance::SingleInstance(const QString& dir, QObject* parent)
    : QObject(parent),
      dir_(dir),
      lockPath_(QDir(dir).filePath(QStringLiteral("quimble.lock"))),
      socketPath_(QDir(dir).filePath(QStringLiteral("quimble.socket"))),
      lock_(lockPath_) {
  // Age never makes the lock stale, only its holder being gone does: a
  // long-running instance is not stale.
  lock_.setStaleLockTime(0);
  // Only this user may connect.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_.isLocked()) lock_.unlock();
}

QString SingleInstance::defaultDir() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && isPrivateFolder(runtime)) return runtime;
  // Never a shared folder such as /tmp: make a private one under the
  // user's cache folder instead.
  QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty() || !QDir().mkpath(cache)) return {};
  QString dir = QDir(cache).filePath(QStringLiteral("quimble-runtime"));
  ::mkdir(QFile::encodeName(dir).constData(), 0700);
  return isPrivateFolder(dir) ? dir : QString();
}

bool SingleInstance::acquire() {
  if (dir_.isEmpty()) {
    consoleLog(QStringLiteral(
        "No private folder for the instance lock; not checking for a running instance."));
    return true;
  }
  if (!lock_.tryLock(0)) {
    if (lock_.error() != QLockFile::LockFailedError) {
      consoleLog(
          QStringLiteral("Cannot take the instance lock %1; running anyway.").arg(lockPath_));
      return true;
    }
    return false;
  }
  // A socket file left by a killed instance is ours to replace now.
  QLocalServer::removeServer(socketPath_);
  if (!server_.listen(socketPath_)) {
    consoleLog(QStringLiteral("Cannot listen on %1 for later launches: %2")
                   .arg(socketPath_, server_.errorString()));
  }
  return true;
}

bool SingleInstance::askRunningInstanceToShow(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(500)) {
      socket.write(ShowRequest);
      if (socket.waitForBytesWritten(1000)) {
        socket.disconnectFromServer();
        return true;
      }
    }
    if (deadline.hasExpired()) return false;
    // The running instance may hold the lock but not listen yet.
    QThread::msleep(100);
  }
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Requests are tiny; anything but a whole "show" line is ignored.
      while (socket->canReadLine()) {
        if (socket->readLine(64) == ShowRequest) emit showRequested();
      }
      if (socket->bytesAvailable() > MaxPendingLine) socket->abort();
    });
  }
}
