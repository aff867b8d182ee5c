#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

#include "app/desktop/console.h"
#include "app/shell/session_bus.h"

namespace platform {

namespace {

constexpr int MaxRetryDelayMs = 30000;

}  // namespace

SessionBus& SessionBus::instance() {
  static QPointer<SessionBus> bus;
  if (!bus) bus = new SessionBus;
  return *bus;
}

SessionBus::SessionBus() : QObject(QCoreApplication::instance()) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &SessionBus::tryAgain);
  open();
}

bool SessionBus::open() {
  if (!name_.isEmpty()) QDBusConnection::disconnectFromBus(name_);
  // A new name each time: Qt keeps a name's connection, dead or alive,
  // until it is let go.
  name_ = QStringLiteral("quimble-session-%1").arg(++opened_);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_);
  if (!bus.isConnected()) return false;
  // libdbus tells of a lost connection with this signal of its own.
  bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
              QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
              SLOT(disconnected()));
  return true;
}

void SessionBus::disconnected() {
  // A late word from a connection already let go, or a loss already being
  // mended.
  if (connection().isConnected() || reconnecting_) return;
  reconnecting_ = true;
  consoleLog(QStringLiteral("Lost the connection to the session bus; connecting again."));
  delayMs_ = 0;
  // After the signal's delivery, which runs inside the old connection.
  QTimer::singleShot(0, this, &SessionBus::tryAgain);
}

void SessionBus::tryAgain() {
  if (open()) {
    reconnecting_ = false;
    delayMs_ = 0;
    emit connected();
    return;
  }
  if (delayMs_ == 0) emit lost();
  delayMs_ = delayMs_ == 0 ? 1000 : std::min(2 * delayMs_, MaxRetryDelayMs);
  retry_.start(delayMs_);
}

}  // namespace platform
