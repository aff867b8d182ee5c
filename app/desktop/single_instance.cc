#include "app/desktop/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "app/desktop/console.h"

namespace {
constexpr char kShowRequest[] = "show\n";
// Requests are single short lines; a peer that sends more than this without
// a newline is not a launch of ours, and its bytes would only pile up.
constexpr qint64 kMaxPendingLine = 4096;
}  // namespace

SingleInstance::SingleInstance(const QString& dir, QObject* parent)
    : QObject(parent),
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
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return dir.isEmpty() ? QDir::tempPath() : dir;
}

bool SingleInstance::acquire() {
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
      socket.write(kShowRequest);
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
        if (socket->readLine(64) == kShowRequest) emit showRequested();
      }
      if (socket->bytesAvailable() > kMaxPendingLine) socket->abort();
    });
  }
}
