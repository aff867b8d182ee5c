/*
 * Tracks who owns the watcher's bus name and whether that owner reports a host, and emits
 * changed() when either answer changes. follow() runs at construction and after each reconnection,
 * and passes the owner it finds to watcherIs(), which resets the state and has askForHost() query
 * the property. The answer arrives later from the event loop, so hasHost() is false in between.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "app/shell/session_bus.h"
#include "app/shell/status_notifier_watch.h"

namespace platform {

StatusNotifierWatch::StatusNotifierWatch(QObject* parent) : QObject(parent) {
  SessionBus& session = SessionBus::instance();
  // Forgetting the owner here makes the next one count as new, even if a restarted bus hands out
  // the same unique name.
  connect(&session, &SessionBus::lost, this, [this] { watcherIs({}); });
  connect(&session, &SessionBus::connected, this, &StatusNotifierWatch::follow);
  follow();
}

void StatusNotifierWatch::follow() {
  QDBusConnection bus = SessionBus::instance().connection();
  if (!bus.isConnected()) return;
  // The old service watcher is tied to the previous connection; on the first call this is null.
  delete services_;
  services_ =
      new QDBusServiceWatcher(WatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(services_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) { watcherIs(owner); });
  bus.connect(WatcherService, WatcherPath, WatcherInterface,
              QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(askForHost()));
  bus.connect(WatcherService, WatcherPath, WatcherInterface,
              QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(askForHost()));
  // Asked after the signals are connected, so a change of owner in between is not missed. No owner
  // gives an empty string.
  const QString owner = bus.interface()->serviceOwner(WatcherService).value();
  // The same watcher on a new connection: its host may have come or gone
  // while the bus was away.
  if (owner == watcher_ && !owner.isEmpty()) {
    askForHost();
  } else {
    watcherIs(owner);
  }
}

void StatusNotifierWatch::askForHost() {
  if (watcher_.isEmpty()) return;
  QDBusMessage get = QDBusMessage::createMethodCall(
      WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << WatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* call =
      new QDBusPendingCallWatcher(SessionBus::instance().connection().asyncCall(get), this);
  // If the name passes from :1.5 to :1.9 before the reply, the answer about :1.5 is dropped.
  const QString asked = watcher_;
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, asked](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (asked != watcher_) return;
            QDBusPendingReply<QDBusVariant> reply = *w;
            // A watcher that does not say is taken at its word that it has a host.
            const bool host = reply.isError() || reply.value().variant().toBool();
            if (host != host_) {
              host_ = host;
              emit changed();
            }
          });
}

void StatusNotifierWatch::watcherIs(const QString& owner) {
  if (owner == watcher_) return;
  watcher_ = owner;
  host_ = false;
  // Listeners hear of the new owner with hasHost() still false; a second changed() follows if it
  // has a host.
  emit changed();
  askForHost();
}

}  // namespace platform
