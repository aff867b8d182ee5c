#include "app/ipc_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/console.h"

namespace {

QString& resourcesDirOverride() {
  static QString* dir = new QString;
  return *dir;
}

QString daemonPath() {
  QString dir = resourcesDirOverride();
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
  return QDir(dir).filePath(QStringLiteral("vorple-core-daemon"));
}

}  // namespace

std::shared_ptr<IpcClient> IpcClient::create() {
  return std::shared_ptr<IpcClient>(new IpcClient());
}

IpcClient::IpcClient() {
  ignoreSigpipe();
  stdinPipe_ = makePipe();
  stdoutPipe_ = makePipe();
}

IpcClient::~IpcClient() = default;

void IpcClient::setResourcesDirForTesting(const QString& dir) { resourcesDirOverride() = dir; }

void IpcClient::start() {
  if (isRunning_) return;
  // A fresh process object replaces the old one even when the lookup below
  // fails, so a failed start never leaves the previous daemon's handle behind.
  process_ = std::make_shared<DaemonProcess>();

  QString path = daemonPath();
  if (!QFileInfo::exists(path)) {
    consoleLog(QStringLiteral(
        "Failed to find vorple-core-daemon in application bundle. Check Build Phases."));
    return;
  }

  if (!readerInstalled_ && stdoutPipe_.readEnd->isOpen()) {
    // One reader serves the pipe for good: the pipe never changes, so a
    // second start installing "another" reader would only race the first.
    readerInstalled_ = true;
    std::weak_ptr<IpcClient> weak = weak_from_this();
    startReaderThread(stdoutPipe_.readEnd, [weak](std::string_view chunk) {
      if (std::shared_ptr<IpcClient> self = weak.lock()) self->processOutput(chunk);
    });
  }

  base::Status status = stdinPipe_.status.ok() ? stdoutPipe_.status : stdinPipe_.status;
  if (status.ok()) {
    status =
        process_->launch(path.toStdString(), stdinPipe_.readEnd->fd(), stdoutPipe_.writeEnd->fd());
  }
  if (!status.ok()) {
    consoleLog(QStringLiteral("Failed to start vorple-core-daemon: ") +
               QString::fromStdString(status.message()));
    return;
  }
  // The daemon now holds its own copies of its ends. Ours must go: while we
  // kept the write end of its output, the reader would never see end of file,
  // and while we kept the read end of its input, writes to an exited daemon
  // would fill the pipe instead of failing.
  stdinPipe_.readEnd->close();
  stdoutPipe_.writeEnd->close();
  isRunning_ = true;
  consoleLog(
      QStringLiteral("vorple-core-daemon started successfully (pid %1).").arg(process_->pid()));
}

void IpcClient::send(const OutboundCommand& command) {
  std::optional<std::string> line = encodeOutboundCommand(command);
  if (!line) return;
  base::Status status;
  if (stdinPipe_.readEnd->isOpen()) {
    // The read end never went to a daemon: nothing will ever read these
    // bytes, so the write is refused rather than parked in the pipe (where
    // enough of them would block the app).
    status = base::Status::Error(base::Code::Unavailable, "no daemon reads its input");
  } else {
    status = writeAll(stdinPipe_.writeEnd->fd(), *line, kWriteStallLimitMs);
  }
  if (!status.ok()) {
    consoleLog(QStringLiteral("Failed to write to stdin: ") +
               QString::fromStdString(status.message()));
  }
}

void IpcClient::stop() {
  if (!isRunning_) return;
  send(OutboundCommand{.cmd = "quit"});
  // A close error changes nothing: the descriptor is released either way.
  stdinPipe_.writeEnd->close();
  if (process_) process_->terminate();
  isRunning_ = false;
}

void IpcClient::processOutput(std::string_view chunk) {
  buffer_.append(chunk, [this](std::string_view line) {
    std::optional<InboundEvent> event = decodeInboundEvent(line);
    if (!event) {
      consoleLog(QStringLiteral("Failed to decode daemon output line as JSON."));
      return;
    }
    deliver(std::move(*event));
  });
}

void IpcClient::deliver(InboundEvent event) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;  // the application is gone; nobody to tell
  QMetaObject::invokeMethod(
      app,
      [self = shared_from_this(), event = std::move(event)] {
        // Read at delivery time, so a callback replaced in between is used.
        if (self->onEventReceived) self->onEventReceived(event);
      },
      Qt::QueuedConnection);
}
