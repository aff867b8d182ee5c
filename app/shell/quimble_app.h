// QuimbleApp: the application's one scene, a menu-bar (system tray) icon
// that opens the panel in a small popup hanging from it.
//
// Construction builds the whole scene at launch, before any click: it
// creates the application's one UpdaterService, then the ContentView (whose
// construction takes the shared view model and so starts the daemon), then
// the tray icon. The trays come from the platform, or are handed in (a
// TrayWatch and our StatusNotifierItem), so tests can drive the mode logic
// with fakes. The app follows the trays by events for as long as it runs:
// a StatusNotifier host on the session bus takes the icon as our own item,
// else an XEmbed tray (the macOS menu bar) takes it as a QSystemTrayIcon;
// while there is neither (none came within a moment of launch, or the tray in
// use went away) the panel shows as a small fixed-size window, and each
// switch is said once on the console. Closing that window quits the app like
// the panel's "Quit". Offscreen, where no tray can ever come, the panel is a
// window from the start.
//
// A click on the icon opens the panel against the tray's edge, next to the
// click; on Wayland, where a client cannot place its windows, it opens as a
// small window that closes when it loses focus, placed there through the
// compositor's own means where it has one (KDE Plasma, sway), else where
// the compositor puts new windows.
//
// Where the platform asks for it (macOS): the panel holds "Start at Login",
// and it opens by itself the first time the icon appears after the app was
// first installed, so a new user sees that the app started.
//
// Main thread only. Needs a QApplication.
#ifndef QUIMBLE_APP_SHELL_QUIMBLE_APP_H_
#define QUIMBLE_APP_SHELL_QUIMBLE_APP_H_

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

#include "app/shell/panel_placer.h"
#include "app/shell/platform.h"

class ContentView;
class QMenu;
class UpdaterService;

class QuimbleApp : public QObject {
  Q_OBJECT

 public:
  // With the platform's trays (platform::watchTrays,
  // platform::createStatusNotifierItem).
  explicit QuimbleApp(QObject* parent = nullptr);
  // With `trays` and `item` handed in. A null `trays` means no tray can
  // ever come (offscreen): the panel is a window from the start. A null
  // `item` means StatusNotifier hosts cannot take the icon.
  QuimbleApp(std::unique_ptr<platform::TrayWatch> trays,
             std::unique_ptr<platform::StatusNotifierItem> item, QObject* parent = nullptr);
  ~QuimbleApp() override;

  UpdaterService& updaterService() { return *updaterService_; }
  ContentView& panel() { return *panel_; }
  // True while the icon is in a tray; false while waiting and in window mode.
  bool hasTrayIcon() const;
  // The menu of a secondary click on the icon; null where there is none.
  QMenu* iconMenu() const { return iconMenu_.get(); }

  // What a click on the icon does: opens the panel next to the icon, or
  // closes it if it is open.
  void togglePanel();
  // The same for a click a StatusNotifier host reports at `where` (null when
  // it did not say where).
  void activateAt(QPoint where);
  // Brings the panel up wherever it lives (next to the icon, or the window
  // raised), e.g. when the app is launched a second time.
  void showPanel();

  // How long the app waits for a tray at launch before showing the window.
  static constexpr int TrayWaitMs = 3000;
  // How long a tray that went away may take to come back before the panel
  // shows as a window: a host that restarts (GNOME Shell reloading its
  // extensions, a panel respawned) drops its name for about half a second.
  static constexpr int TrayGraceMs = 3000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Mode { Waiting, StatusNotifier, SystemTray, Window };

  void followTrays();
  void useTray(Mode mode);
  // Shows the panel as a small window, saying once on the console why.
  void useWindow(const QString& why);
  QSystemTrayIcon* systemTrayIcon();
  // Draws the tray icon in a colour that reads on its tray.
  void colourTrayIcon();
  // A click on the icon at `anchor`: closes the open panel, or opens it
  // unless `closedByThisClick` says the press of this very click closed it
  // less than `withinMs` ago.
  void clickOnIcon(QRect anchor, bool& closedByThisClick, int withinMs);
  // Opens the panel from the click on the icon at `anchor`.
  void openFrom(QRect anchor);
  // The icon menu's "Open Quimble": the panel where a click on the icon
  // would put it, from the best guess at where the icon is.
  void openFromMenu();
  // The kind of window the panel is while it hangs from the icon.
  Qt::WindowType trayPanelType() const;
  Qt::WindowFlags trayPanelFlags() const;

  // Declared before the panel, which keeps a pointer to it.
  std::unique_ptr<UpdaterService> updaterService_;
  std::unique_ptr<ContentView> panel_;
  std::unique_ptr<QMenu> iconMenu_;
  // Where the compositor places windows: its means of placing the panel.
  std::unique_ptr<platform::PanelPlacer> placer_;
  std::unique_ptr<platform::TrayWatch> trays_;
  std::unique_ptr<platform::StatusNotifierItem> statusNotifierItem_;
  // Made when first needed: Qt fixes its kind (XEmbed or D-Bus) then.
  QSystemTrayIcon* tray_ = nullptr;
  bool trayIconDocks_ = false;
  QColor trayIconColor_;
  Mode mode_ = Mode::Waiting;
  QTimer trayWait_;
  // Runs from the moment the tray in use went away until one is back.
  QTimer trayGone_;
  // Where the icon is, as far as anything told: the last position a
  // StatusNotifier host reported with a click, and the pointer when the
  // icon's menu last opened (the host opens it on a click on the icon).
  // Null when unknown.
  QPoint lastHostClick_;
  QPoint pointerAtMenu_;
  // A press on the icon while the popup is open closes the popup (a press
  // outside it) and then reaches the icon as a click; that click must not
  // open it again. Set only by such a press, and used up by the next click.
  // A StatusNotifier host says where the click was only after the press, so
  // any press outside counts there.
  bool closedByPressOnIcon_ = false;
  bool closedByPressOutside_ = false;
  QElapsedTimer sincePressOutside_;
  QElapsedTimer sinceOpened_;
  bool hidingByToggle_ = false;
};

#endif  // QUIMBLE_APP_SHELL_QUIMBLE_APP_H_
