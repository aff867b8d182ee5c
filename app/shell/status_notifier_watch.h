// The StatusNotifierWatcher on the session bus: whether one is there, and
// whether it has a host that shows items, followed through the bus name's
// owner and the watcher's host signals, on the app's session bus connection
// (none while it is lost, and again once it is back). Also the watcher's bus names, which
// the item we export registers with. Linux only (the build leaves it out
// elsewhere). Main thread only.
#ifndef QUIMBLE_APP_SHELL_STATUS_NOTIFIER_WATCH_H_
#define QUIMBLE_APP_SHELL_STATUS_NOTIFIER_WATCH_H_

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace platform {

inline const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
inline const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

class StatusNotifierWatch : public QObject {
  Q_OBJECT

 public:
  // Follows the watcher from now on; does nothing without a session bus.
  explicit StatusNotifierWatch(QObject* parent = nullptr);

  // A watcher owns its name on the bus.
  bool hasWatcher() const { return !watcher_.isEmpty(); }
  // ...and says it has a host (or does not say).
  bool hasHost() const { return hasWatcher() && host_; }

 signals:
  void changed();

 private slots:
  // A watcher with no host shows nothing; ask it whether one is there.
  void askForHost();

 private:
  // Follows the watcher on the current connection.
  void follow();
  void watcherIs(const QString& owner);

  QDBusServiceWatcher* services_ = nullptr;
  QString watcher_;  // the watcher's unique bus name; empty when there is none
  bool host_ = false;
};

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_STATUS_NOTIFIER_WATCH_H_
