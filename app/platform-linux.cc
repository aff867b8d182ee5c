#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtGlobal>
#include <cstring>
#include <string>

#include "app/desktop/autostart.h"
#include "app/panel/icons.h"
#include "app/platform.h"

namespace platform {
namespace {

QString& reason() {
  static QString* text = new QString;
  return *text;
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

// Our own connection for watching the tray's selection, opened on first use
// and kept; null when the display cannot be opened.
struct TrayWatch {
  xcb_connection_t* connection = nullptr;
  xcb_atom_t selection = XCB_ATOM_NONE;
};

TrayWatch* openTrayWatch() {
  auto* watch = new TrayWatch;
  int screen = 0;
  watch->connection = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(watch->connection) != 0) {
    xcb_disconnect(watch->connection);
    watch->connection = nullptr;
    return watch;
  }
  // The tray host of screen N owns the selection _NET_SYSTEM_TRAY_S<N>
  // (System Tray Protocol); it is released when the host goes.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      watch->connection,
      xcb_intern_atom(watch->connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
      nullptr);
  if (reply != nullptr) {
    watch->selection = reply->atom;
    free(reply);
  }
  return watch;
}

bool xTrayOwned() {
  static TrayWatch* watch = openTrayWatch();
  if (watch->connection == nullptr || watch->selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      watch->connection, xcb_get_selection_owner(watch->connection, watch->selection), nullptr);
  if (reply == nullptr) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  free(reply);
  return owned;
}

}  // namespace

void prepareDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  const QByteArray x = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  const bool xOk = !x.isEmpty() && canOpenX(x);
  const bool waylandOk = !wayland.isEmpty() && canReachWayland(wayland);
  if (xOk && waylandOk) return;  // Qt picks between the two
  if (xOk) {
    // Qt might try the unreachable Wayland one first.
    if (!wayland.isEmpty()) qputenv("QT_QPA_PLATFORM", "xcb");
    return;
  }
  if (waylandOk) {
    // Qt would otherwise try the X display, and abort on it.
    qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
    return;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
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

QString offscreenReason() { return reason(); }

bool systemTrayPresent() {
  if (QGuiApplication::platformName() == QLatin1String("xcb") && xTrayOwned()) return true;
  // Trays Qt reaches another way (a StatusNotifier host on D-Bus, Wayland).
  return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<QMenu> createIconMenu() {
  auto menu = std::make_unique<QMenu>();
  QAction* login = menu->addAction(QCoreApplication::translate("QuimbleApp", "Start at Login"));
  login->setObjectName(QStringLiteral("startAtLogin"));
  login->setCheckable(true);
  login->setChecked(autostart::isEnabled());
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
  return icons::menuBarIcon(icons::MenuBarStyle::kTinted, color);
}

// The icon's menu holds "Start at Login".
bool startAtLoginInPanel() { return false; }

// A tray shows its icons, and without one the panel is a window anyway.
bool showPanelAtFirstLaunch() { return false; }

}  // namespace platform
