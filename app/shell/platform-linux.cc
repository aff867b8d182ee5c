#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QtGlobal>
#include <cstring>
#include <string>

#include "app/desktop/xdg_autostart.h"
#include "app/panel/icons.h"
#include "app/shell/display_choice.h"
#include "app/shell/platform.h"
#include "app/shell/status_notifier_watch.h"
#include "app/shell/x_tray_colors.h"
#include "app/shell/x_tray_watch.h"

namespace platform {
namespace {

QString& reason() {
  static QString* text = new QString;
  return *text;
}

// The display prepareDisplay() found reachable when it left the choice of
// platform plugin to Qt, and the plugin that should serve it.
struct Reachable {
  QString display;
  QString plugin;
};
Reachable& reachable() {
  static Reachable* r = new Reachable;
  return *r;
}

// Whether the session's Wayland compositor answered: an X display there is
// its Xwayland.
bool& waylandSession() {
  static bool session = false;
  return session;
}

// Opening a connection is the only sure test: the server may be gone, or may
// refuse us (no authority after ssh without forwarding).
bool canOpenX(const QByteArray& display) {
  xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

// A compositor listens on $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY (or on the path
// itself when it is absolute).
bool canReachWayland(const QByteArray& display) {
  std::string path = display.toStdString();
  if (path.empty()) return false;
  if (path[0] != '/') {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty()) return false;
    path = runtimeDir.toStdString() + "/" + path;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void prepareDisplay() {
  display_choice::Session session;
  session.userPlatform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray x = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  session.waylandNamed = !wayland.isEmpty();
  session.waylandListens = session.waylandNamed && canReachWayland(wayland);
  if (!session.userPlatform.isEmpty()) {
    // The user's choice stands; whether the session is Wayland's still
    // decides how the panel closes.
    waylandSession() = session.waylandListens;
    return;
  }
  session.xOpens = !x.isEmpty() && canOpenX(x);
  session.currentDesktop = qgetenv("XDG_CURRENT_DESKTOP");
  waylandSession() = session.waylandListens;
  const QByteArray choice = display_choice::qtPlatform(session);
  if (!choice.isEmpty()) qputenv("QT_QPA_PLATFORM", choice);
  if (choice == "wayland;offscreen") {
    reachable() = {QStringLiteral("Wayland display %1").arg(QString::fromLocal8Bit(wayland)),
                   QStringLiteral("wayland")};
  } else if (choice == "offscreen") {
    QStringList names;
    if (!x.isEmpty()) names << QStringLiteral("display %1").arg(QString::fromLocal8Bit(x));
    if (!wayland.isEmpty()) {
      names << QStringLiteral("Wayland display %1").arg(QString::fromLocal8Bit(wayland));
    }
    if (!names.isEmpty()) {
      reason() = QStringLiteral("Cannot open %1; running offscreen without a menu-bar icon.")
                     .arg(names.join(QStringLiteral(" or ")));
    }
  }
}

PanelKind panelKind() {
  const QString name = QGuiApplication::platformName();
  if (name.startsWith(QLatin1String("wayland"))) return PanelKind::CompositorWindow;
  // On Xwayland the X server never sees a press on a Wayland window, so a
  // popup's grab would not end when the user turns to another app.
  if (name == QLatin1String("xcb") && waylandSession()) return PanelKind::FocusWindow;
  return PanelKind::Popup;
}

QString offscreenReason() {
  if (!reason().isEmpty()) return reason();
  // The display answered, yet Qt fell back: its plugin for it is not there
  // (Debian ships Qt's Wayland support apart, in qt6-wayland) or failed.
  if (!reachable().plugin.isEmpty() &&
      QGuiApplication::platformName() == QLatin1String("offscreen")) {
    return QStringLiteral(
               "%1 is reachable, but Qt's \"%2\" platform plugin is missing or failed "
               "(Debian package qt6-wayland); running offscreen without a menu-bar icon.")
        .arg(reachable().display, reachable().plugin);
  }
  return {};
}

namespace {
// Both kinds of Linux tray: the XEmbed one only under X11, the
// StatusNotifier one wherever there is a session bus.
class LinuxTrayWatch : public TrayWatch {
 public:
  LinuxTrayWatch() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      xTray_ = std::make_unique<XTraySelection>([this] { emit changed(); });
    }
    connect(&statusNotifier_, &StatusNotifierWatch::changed, this, &TrayWatch::changed);
  }

  bool has(TrayKind kind) const override {
    switch (kind) {
      case TrayKind::StatusNotifier:
        return statusNotifier_.hasHost();
      case TrayKind::SystemTray:
        return xTray_ != nullptr && xTray_->owned();
    }
    return false;
  }
  bool systemTrayIconWouldDock() const override {
    return xTray_ != nullptr && !statusNotifier_.hasWatcher();
  }

 private:
  StatusNotifierWatch statusNotifier_;
  std::unique_ptr<XTraySelection> xTray_;
};
}  // namespace

std::unique_ptr<TrayWatch> watchTrays() {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return nullptr;
  return std::make_unique<LinuxTrayWatch>();
}

std::unique_ptr<QMenu> createIconMenu() {
  auto menu = std::make_unique<QMenu>();
  // First: hosts that show this menu on a click on the icon (GNOME's
  // AppIndicator extension) open the panel only on a double click.
  QAction* open = menu->addAction(QCoreApplication::translate("QuimbleApp", "Open Quimble"));
  open->setObjectName(QStringLiteral("openPanel"));
  QAction* login = menu->addAction(QCoreApplication::translate("QuimbleApp", "Start at Login"));
  login->setObjectName(QStringLiteral("startAtLogin"));
  login->setCheckable(true);
  login->setChecked(autostart::isEnabled());
  if (const QString why = autostart::unavailableReason(); !why.isEmpty()) {
    login->setText(login->text() + QStringLiteral(" (") +
                   QCoreApplication::translate("QuimbleApp", "unavailable: %1").arg(why) +
                   QLatin1Char(')'));
    login->setEnabled(false);
  }
  // The entry may have been changed behind our back (a settings app).
  QObject::connect(menu.get(), &QMenu::aboutToShow, login,
                   [login] { login->setChecked(autostart::isEnabled()); });
  QObject::connect(login, &QAction::triggered, login, [login](bool checked) {
    // A failure is logged; the tick then shows what is really there.
    (void)autostart::setEnabled(checked);
    login->setChecked(autostart::isEnabled());
  });
  QAction* quit = menu->addAction(QCoreApplication::translate("QuimbleApp", "Quit"));
  quit->setObjectName(QStringLiteral("quit"));
  QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  return menu;
}

// Trays don't tell us whether they are light or dark; the panel's palette
// (the desktop theme's) does.
QIcon menuBarIcon(const QColor& color) {
  return icons::menuBarIcon(icons::MenuBarStyle::Tinted, color);
}

QColor trayIconColor(QRect iconGeometry, const QColor& fallback) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return fallback;
  return xTrayIconColor(iconGeometry).value_or(fallback);
}

QIcon statusNotifierIcon() { return icons::trayBadgeIcon(); }

// The icon's menu holds "Start at Login".
bool startAtLoginInPanel() { return false; }

// A tray shows its icons, and without one the panel is a window anyway.
bool showPanelAtFirstLaunch() { return false; }

}  // namespace platform
