// The app's own connection to the session bus, kept up. When the bus drops
// it (the bus restarted, or it threw the app off for a message past its
// limits), it says so once on the console and connects again: at once, then
// after 1, 2, 4 ... and at most 30 s, until the bus takes it. The tray watch
// and the item use whichever connection is current, and start over on
// connected(). Linux only (the build leaves it out elsewhere). Main thread
// only.
#ifndef QUIMBLE_APP_SHELL_SESSION_BUS_H_
#define QUIMBLE_APP_SHELL_SESSION_BUS_H_

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

namespace platform {

class SessionBus : public QObject {
  Q_OBJECT

 public:
  // The process's one, made at the first call (with the QApplication in
  // place); it connects then.
  static SessionBus& instance();

  // The current connection; not connected while the bus is away, or when
  // there was none at the start.
  QDBusConnection connection() const { return QDBusConnection(name_); }

 signals:
  // The connection was lost and the first try to connect again failed.
  void lost();
  // A new connection is up after one was lost.
  void connected();

 private slots:
  void disconnected();

 private:
  SessionBus();
  // Opens a new connection; whether the bus took it.
  bool open();
  void tryAgain();

  QString name_;
  int opened_ = 0;
  int delayMs_ = 0;
  bool reconnecting_ = false;
  QTimer retry_;
};

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_SESSION_BUS_H_
