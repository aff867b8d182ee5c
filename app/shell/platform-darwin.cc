#include <QGuiApplication>
#include <QMenu>

#include "app/panel/icons.h"
#include "app/shell/platform.h"

namespace platform {

// A Mac always has the window server; there is nothing to choose.
void prepareDisplay() {}

QString offscreenReason() { return {}; }

PanelKind panelKind() { return PanelKind::Popup; }

namespace {
// The menu bar is always there, and QSystemTrayIcon is its item.
class MenuBarWatch : public TrayWatch {
 public:
  bool has(TrayKind kind) const override { return kind == TrayKind::SystemTray; }
  bool systemTrayIconWouldDock() const override { return true; }
};
}  // namespace

std::unique_ptr<TrayWatch> watchTrays() {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return nullptr;
  return std::make_unique<MenuBarWatch>();
}

// No StatusNotifier hosts on a Mac.
std::unique_ptr<StatusNotifierItem> createStatusNotifierItem() { return nullptr; }

// The menu-bar item only opens the panel.
std::unique_ptr<QMenu> createIconMenu() { return nullptr; }

// A template image: the menu bar draws it in its own colours, in light and
// dark appearance alike, whatever colour we would choose.
QIcon menuBarIcon(const QColor& color) {
  return icons::menuBarIcon(icons::MenuBarStyle::Template, color);
}

// The menu bar colours the template image itself.
QColor trayIconColor(QRect, const QColor& fallback) { return fallback; }

QIcon statusNotifierIcon() { return icons::trayBadgeIcon(); }

// The menu-bar item only opens the panel, so the panel holds the switch.
bool startAtLoginInPanel() { return true; }

bool showPanelAtFirstLaunch() { return true; }

}  // namespace platform
