// Platform seams of the application's entry: what differs between a macOS
// menu bar and a Linux desktop's tray. Each platform has its own file
// (platform-darwin.cc; platform-linux.cc with the tray watches and the item
// beside it), chosen by the build.
//
// prepareDisplay() runs before the QApplication exists; everything else is
// main-thread only, with the QApplication in place.
#ifndef QUIMBLE_APP_SHELL_PLATFORM_H_
#define QUIMBLE_APP_SHELL_PLATFORM_H_

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

class QMenu;

namespace platform {

// Call first thing in main(), before QApplication exists. Where there is no
// display at all, or the one the environment names cannot be opened (ssh
// without X forwarding, an X server or Wayland compositor that has gone),
// selects Qt's offscreen platform so the app still runs (the daemon starts,
// hits are counted and logged) instead of aborting in Qt. On GNOME on
// Wayland it selects the session's Xwayland when that answers, where the
// panel can be placed against the bar. Leaves an explicit QT_QPA_PLATFORM
// alone.
void prepareDisplay();

// What the panel is while it hangs from the icon.
enum class PanelKind {
  // A popup the app places, closed by a press outside it (X11, macOS).
  Popup,
  // A frameless tool window the app places, closed when it loses the focus:
  // on Xwayland in a Wayland session, where the X server never sees a press
  // on a Wayland window. The pointer's position is not known there either.
  FocusWindow,
  // The same window, placed by the compositor (Wayland).
  CompositorWindow,
};
// After the QApplication exists.
PanelKind panelKind();

// When prepareDisplay() chose offscreen because the named display could not
// be opened: one console line naming it. Empty otherwise.
QString offscreenReason();

// The kinds of tray that can take the icon, in the order the app prefers
// them.
enum class TrayKind {
  // A StatusNotifier watcher with a host on the session bus: KDE Plasma,
  // GNOME's AppIndicator extension, Xfce, Waybar. The icon then goes there
  // as our own StatusNotifierItem.
  StatusNotifier,
  // A tray that QSystemTrayIcon docks into: an XEmbed tray on X11, the menu
  // bar on macOS.
  SystemTray,
};

// The trays that can take the icon, followed by events (a bus name's owner,
// an X selection's owner) for as long as the object lives. QuimbleApp is
// handed one, so tests can hand it a fake.
class TrayWatch : public QObject {
  Q_OBJECT

 public:
  // Whether a tray of `kind` is there now.
  virtual bool has(TrayKind kind) const = 0;
  // Whether a QSystemTrayIcon created now would dock into a SystemTray.
  // Qt picks its kind of icon once, at the first one it makes: a D-Bus one
  // if a StatusNotifier watcher is there at that moment, and it keeps that
  // choice.
  virtual bool systemTrayIconWouldDock() const = 0;

 signals:
  void changed();
};

// The platform's trays, or null where none can ever come (Qt's offscreen
// platform).
std::unique_ptr<TrayWatch> watchTrays();

// The icon as a StatusNotifierItem of our own, which unlike Qt's tells where
// the click was and registers again with every new watcher.
class StatusNotifierItem : public QObject {
  Q_OBJECT

 public:
  // Registers the item with the watcher there now; again after the watcher
  // changed. Cheap when nothing changed.
  virtual void show() = 0;
  // Takes the item and its menu off the bus, for when no host shows it (the
  // tray went): a watcher lists an item until the app's connection goes,
  // and finds it there again after show().
  virtual void hide() = 0;
  virtual void setIcon(const QIcon& pixmaps) = 0;
  // The menu hosts draw on a secondary click (served over
  // com.canonical.dbusmenu); call before the first show().
  virtual void setMenu(QMenu* menu) = 0;

 signals:
  // A primary click at `where` (screen position); `where` is null when the
  // host did not say.
  void activated(QPoint where);
  void contextMenuRequested(QPoint where);
};

// Null where the platform has no such trays.
std::unique_ptr<StatusNotifierItem> createStatusNotifierItem();

// The menu a secondary click on the icon opens, or null where the platform
// has none (the macOS menu-bar item only opens the panel). On Linux: "Open
// Quimble" (object name "openPanel"), which QuimbleApp connects to opening
// the panel, "Start at Login", a check item that writes or removes the XDG autostart entry,
// and "Quit", which quits like the panel's "Quit".
std::unique_ptr<QMenu> createIconMenu();

// The menu-bar icon as this platform's tray wants it drawn, in `color` where
// the platform leaves the colour to us.
QIcon menuBarIcon(const QColor& color);

// The colour for the menu-bar icon at `iconGeometry` (screen pixels) that
// reads on its tray: what an XEmbed tray asks for, or light or dark against
// what it shows behind the icon; `fallback` where that cannot be told.
QColor trayIconColor(QRect iconGeometry, const QColor& fallback);

// The same icon for a StatusNotifier host: pixmaps at the sizes hosts ask
// for, drawn to stay visible on a dark and on a light bar.
QIcon statusNotifierIcon();

// Whether "Start at Login" sits in the panel: where the icon has no menu to
// hold it (macOS).
bool startAtLoginInPanel();

// Whether the panel opens by itself once, at the very first launch, so that
// a new user sees the app started (macOS, where a menu bar that is too full
// hides the icon behind the camera housing and nothing else shows).
bool showPanelAtFirstLaunch();

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_PLATFORM_H_
