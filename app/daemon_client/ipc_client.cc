#include "app/daemon_client/ipc_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include "app/daemon_client/daemon_location.h"
#include "app/desktop/console.h"
#include "protocol/facts.h"

namespace {

QString& resourcesDirOverride() {
  static QString* dir = new QString;
  return *dir;
}

// The bundle's Resources folder, or the installed libexec/quimble folder; an
// empty path when neither has the daemon.
QString daemonPath() {
  const QString dir = resourcesDirOverride();
  if (!dir.isEmpty()) return QDir(dir).filePath(daemon_location::fileName());
  return daemon_location::find(QCoreApplication::applicationDirPath());
}

// One monotonic clock for the restart backoff.
int64_t nowMs() {
  static QElapsedTimer* clock = [] {
    auto* timer = new QElapsedTimer;
    timer->start();
    return timer;
  }();
  return clock->elapsed();
}

}  // namespace

std::shared_ptr<IpcClient> IpcClient::create() {
  std::shared_ptr<IpcClient> client(new IpcClient());
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // An orderly quit ends the daemon (its input closes with us); that exit
    // must not be taken for a crash.
    std::weak_ptr<IpcClient> weak = client;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
      if (std::shared_ptr<IpcClient> self = weak.lock()) self->stopped_ = true;
    });
  }
  return client;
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
    // One reader serves a pipe for good, with a line buffer of its own: a
    // second start on the same pipe installing "another" reader would only
    // race the first.
    readerInstalled_ = true;
    std::weak_ptr<IpcClient> weak = weak_from_this();
    auto buffer = std::make_shared<LineCutter>();
    startReaderThread(stdoutPipe_.readEnd, [weak, buffer](std::string_view chunk) {
      if (std::shared_ptr<IpcClient> self = weak.lock()) self->processOutput(*buffer, chunk);
    });
  }

  base::Status status = stdinPipe_.status.ok() ? stdoutPipe_.status : stdinPipe_.status;
  const int launch = launches_ + 1;
  if (status.ok()) {
    std::weak_ptr<IpcClient> weak = weak_from_this();
    status = process_->launch(path.toStdString(), stdinPipe_.readEnd->fd(),
                              stdoutPipe_.writeEnd->fd(), [weak, launch] {
                                // Reaper thread: hand the news to the main thread.
                                QCoreApplication* app = QCoreApplication::instance();
                                if (app == nullptr) return;
                                QMetaObject::invokeMethod(
                                    app,
                                    [weak, launch] {
                                      if (std::shared_ptr<IpcClient> self = weak.lock())
                                        self->onDaemonExited(launch);
                                    },
                                    Qt::QueuedConnection);
                              });
  }
  if (!status.ok()) {
    consoleLog(QStringLiteral("Failed to start vorple-core-daemon: ") +
               QString::fromStdString(status.message()));
    return;
  }
  // The daemon now holds its own copies of its ends. Ours must go: while we
  // kept the write end of its output, the reader would never see end of file,
  // and while we kept the read end of its input, writes to an exited daemon
  // would fill the pipe instead of failing. A close error changes nothing:
  // the descriptor is released either way.
  (void)stdinPipe_.readEnd->close();
  (void)stdoutPipe_.writeEnd->close();
  launches_ = launch;
  startedAtMs_ = nowMs();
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
    status = writeAll(stdinPipe_.writeEnd->fd(), *line, WriteStallLimitMs);
  }
  if (!status.ok()) {
    consoleLog(QStringLiteral("Failed to write to stdin: ") +
               QString::fromStdString(status.message()));
  }
}

pid_t IpcClient::daemonPid() const { return isRunning_ && process_ ? process_->pid() : -1; }

void IpcClient::stop() {
  stopped_ = true;
  if (!isRunning_) return;
  send(OutboundCommand{.cmd = std::string(protocol::cmd::Quit)});
  // A close error changes nothing: the descriptor is released either way.
  (void)stdinPipe_.writeEnd->close();
  if (process_) process_->terminate();
  isRunning_ = false;
}

void IpcClient::onDaemonExited(int launch) {
  if (stopped_ || launch != launches_ || !isRunning_) return;
  isRunning_ = false;
  consoleLog(QStringLiteral("vorple-core-daemon exited unexpectedly; detection is stopped."));
  if (onRunningChanged) onRunningChanged(false);
  scheduleRestart();
}

void IpcClient::scheduleRestart() {
  if (stopped_ || restartPending_) return;
  const int64_t delay = backoff_.plan(startedAtMs_, nowMs());
  restartPending_ = true;
  consoleLog(QStringLiteral("Starting vorple-core-daemon again in %1 s.").arg(delay / 1000.0));
  std::weak_ptr<IpcClient> weak = weak_from_this();
  // Precise: a coarse timer may fire a little early, and the try after the
  // minute would then be a fourth start within the minute.
  QTimer::singleShot(static_cast<int>(delay), Qt::PreciseTimer, QCoreApplication::instance(),
                     [weak] {
                       if (std::shared_ptr<IpcClient> self = weak.lock()) self->restart();
                     });
}

void IpcClient::restart() {
  restartPending_ = false;
  if (stopped_ || isRunning_) return;
  // The old pipes belonged to the dead daemon; its reader ends on their end
  // of file. A new daemon gets new ones.
  (void)stdinPipe_.writeEnd->close();
  stdinPipe_ = makePipe();
  stdoutPipe_ = makePipe();
  readerInstalled_ = false;
  start();
  if (isRunning_) {
    if (onRunningChanged) onRunningChanged(true);
  } else {
    // Not found or not launchable now: try again later, by the same rules.
    startedAtMs_ = nowMs();
    scheduleRestart();
  }
}

void IpcClient::processOutput(LineCutter& buffer, std::string_view chunk) {
  buffer.append(chunk, [this](std::string_view line) {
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
