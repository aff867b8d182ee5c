// SwayIpc: a client of sway's IPC (the i3 binary protocol: "i3-ipc", the
// payload's length and the message type in host byte order, then JSON) on
// the socket $SWAYSOCK names. Requests are answered in order on one
// connection; the window events come on a second one, read as they arrive
// from the event loop. Linux only (the build leaves it out elsewhere). Main
// thread only.
#ifndef QUIMBLE_APP_SHELL_SWAY_IPC_H_
#define QUIMBLE_APP_SHELL_SWAY_IPC_H_

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace platform {

class SwayIpc : public QObject {
  Q_OBJECT

 public:
  enum Message : uint32_t { RunCommand = 0, GetWorkspaces = 1, Subscribe = 2, GetVersion = 7 };

  // Connected to the socket at `path` and answering a version request
  // within `timeoutMs`; null when `path` is no socket of this user's (a
  // socket another user made could be anyone's), or does not answer so.
  static std::unique_ptr<SwayIpc> connectTo(const QString& path, int timeoutMs = 500);
  ~SwayIpc() override;

  // The reply to `type` with `payload`, waiting at most the connection's
  // timeout; empty when there was none (the connection is then dropped).
  std::optional<QJsonDocument> request(Message type, const QByteArray& payload = {});

  // Subscribes to window events on a second connection. False when sway
  // refused.
  bool watchWindows();

 signals:
  // A window event ("new", "close", "move" ... in `change`), as sway sent
  // it; after watchWindows().
  void windowEvent(const QJsonObject& event);

 private:
  SwayIpc(const QString& path, int fd, int timeoutMs);
  void readEvents();

  QString path_;
  int fd_ = -1;
  int events_ = -1;
  int timeoutMs_;
  QByteArray eventBuffer_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_SWAY_IPC_H_
