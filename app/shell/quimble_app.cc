#include "app/shell/quimble_app.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <optional>

#include "app/desktop/autostart.h"
#include "app/desktop/console.h"
#include "app/panel/content_view.h"
#include "app/panel/panel_placement.h"
#include "app/shell/panel_placer.h"
#include "app/shell/platform.h"
#include "app/state/settings.h"
#include "app/update/updater_service.h"

namespace {
// The press that closed the popup and the click it becomes on the icon come
// within a few milliseconds; a real second click takes longer than this.
constexpr int PressToClickMs = 250;
// A StatusNotifier host calls Activate after the release and a bus round
// trip, which on a loaded machine took most of a second (KDE Plasma, the app
// busy closing the panel). Only the first Activate after the press is eaten,
// so a click on the icon after it still opens.
constexpr int PressToActivateMs = 1500;
// How far from the position a host reported for the icon a press may land
// and still be on the icon (hosts report the click, or the icon's corner).
constexpr int IconReachPx = 64;

platform::PanelKind panelKind() {
  static const platform::PanelKind kind = platform::panelKind();
  return kind;
}
// Where the app reads the pointer as the user sees it: not on Wayland, nor
// on Xwayland, whose server sees it only over its own windows.
bool pointerKnown() { return panelKind() == platform::PanelKind::Popup; }
}  // namespace

QuimbleApp::QuimbleApp(QObject* parent)
    : QuimbleApp(platform::watchTrays(), platform::createStatusNotifierItem(), parent) {}

QuimbleApp::QuimbleApp(std::unique_ptr<platform::TrayWatch> trays,
                       std::unique_ptr<platform::StatusNotifierItem> item, QObject* parent)
    : QObject(parent),
      updaterService_(std::make_unique<UpdaterService>()),
      panel_(std::make_unique<ContentView>(updaterService_.get())),
      iconMenu_(platform::createIconMenu()),
      placer_(platform::createPanelPlacer()) {
  panel_->setWindowFlags(trayPanelFlags());
  panel_->installEventFilter(this);
  if (platform::startAtLoginInPanel()) {
    panel_->addStartAtLogin(&autostart::isEnabled, &autostart::setEnabled);
  }

  if (trays == nullptr) {
    // Nothing will ever host an icon (offscreen); the panel still drives
    // the daemon and hits are still counted and logged.
    QString why = platform::offscreenReason();
    if (why.isEmpty()) why = QStringLiteral("No display found; running without a menu-bar icon.");
    useWindow(why);
    return;
  }

  statusNotifierItem_ = std::move(item);
  if (statusNotifierItem_) {
    statusNotifierItem_->setIcon(platform::statusNotifierIcon());
    statusNotifierItem_->setMenu(iconMenu_.get());
    connect(statusNotifierItem_.get(), &platform::StatusNotifierItem::activated, this,
            &QuimbleApp::activateAt);
    connect(statusNotifierItem_.get(), &platform::StatusNotifierItem::contextMenuRequested, this,
            [this](QPoint where) {
              if (!iconMenu_) return activateAt(where);
              if (!where.isNull()) lastHostClick_ = where;
              iconMenu_->popup(where.isNull() ? QCursor::pos() : where);
            });
  }
  if (iconMenu_) {
    if (QAction* open = iconMenu_->findChild<QAction*>(QStringLiteral("openPanel"))) {
      connect(open, &QAction::triggered, this, &QuimbleApp::openFromMenu);
    }
    // A host opens the menu on a click on the icon, so the pointer is on the
    // icon then; by the time an entry is chosen it is down in the menu.
    connect(iconMenu_.get(), &QMenu::aboutToShow, this, [this] {
      pointerAtMenu_ = pointerKnown() ? QCursor::pos() : QPoint();
      // That click, with the panel open, means "close", as a click on the
      // icon does elsewhere; GNOME on Wayland keeps the panel's focus when
      // its own bar is clicked, so nothing else would close it.
      if (hasTrayIcon() && panel_->isVisible()) panel_->hide();
    });
  }
  connect(panel_.get(), &ContentView::iconColorChanged, this, &QuimbleApp::colourTrayIcon);

  trays_ = std::move(trays);
  connect(trays_.get(), &platform::TrayWatch::changed, this, &QuimbleApp::followTrays);
  trayWait_.setSingleShot(true);
  trayWait_.setInterval(TrayWaitMs);
  connect(&trayWait_, &QTimer::timeout, this, [this] {
    if (mode_ == Mode::Waiting) {
      useWindow(QStringLiteral("No system tray available; showing the Quimble panel in a window."));
    }
  });
  trayWait_.start();
  trayGone_.setSingleShot(true);
  trayGone_.setInterval(TrayGraceMs);
  // Every tray that comes stops it: when it fires, none came back.
  connect(&trayGone_, &QTimer::timeout, this, [this] {
    if (hasTrayIcon()) {
      useWindow(
          QStringLiteral("The system tray went away; showing the Quimble panel in a window."));
    }
  });
  followTrays();
}

QuimbleApp::~QuimbleApp() {
  if (panel_) panel_->removeEventFilter(this);
}

bool QuimbleApp::hasTrayIcon() const {
  return mode_ == Mode::StatusNotifier || mode_ == Mode::SystemTray;
}

QSystemTrayIcon* QuimbleApp::systemTrayIcon() {
  if (tray_ != nullptr) return tray_;
  trayIconDocks_ = trays_->systemTrayIconWouldDock();
  tray_ = new QSystemTrayIcon(platform::menuBarIcon(panel_->iconColor()), this);
  tray_->setToolTip(QStringLiteral("Quimble"));
  if (iconMenu_) tray_->setContextMenu(iconMenu_.get());
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    switch (why) {
      case QSystemTrayIcon::Trigger:
        togglePanel();
        break;
      case QSystemTrayIcon::DoubleClick:
        // Its first click toggled already; a double-click means "open".
        if (!panel_->isVisible()) openFrom(tray_->geometry());
        break;
      case QSystemTrayIcon::Context:
        // Where there is a menu, the tray shows it.
        if (!iconMenu_) togglePanel();
        break;
      default:
        break;
    }
  });
  return tray_;
}

void QuimbleApp::colourTrayIcon() {
  if (tray_ == nullptr) return;
  const QColor color = platform::trayIconColor(tray_->geometry(), panel_->iconColor());
  if (color == trayIconColor_) return;
  trayIconColor_ = color;
  tray_->setIcon(platform::menuBarIcon(color));
}

void QuimbleApp::followTrays() {
  using platform::TrayKind;
  if (trays_->has(TrayKind::StatusNotifier) && statusNotifierItem_) {
    trayGone_.stop();
    useTray(Mode::StatusNotifier);
  } else if (trays_->has(TrayKind::SystemTray) &&
             (tray_ != nullptr ? trayIconDocks_ : trays_->systemTrayIconWouldDock())) {
    trayGone_.stop();
    useTray(Mode::SystemTray);
  } else if (hasTrayIcon() && !trayGone_.isActive()) {
    // The icon's mode stays for a moment: a host that restarts comes back
    // within it, and a window flashing up meanwhile would be noise.
    trayGone_.start();
  }
  // Still waiting: the wait's end shows the window.
}

void QuimbleApp::useTray(Mode mode) {
  if (mode == Mode::StatusNotifier) {
    // Again after a new watcher came: the item registers with it.
    statusNotifierItem_->show();
  }
  if (mode_ == mode) return;
  const bool fromWindow = mode_ == Mode::Window;
  if (mode == Mode::StatusNotifier) {
    if (tray_ != nullptr) tray_->hide();
  } else {
    if (statusNotifierItem_) statusNotifierItem_->hide();
    systemTrayIcon()->show();
    // Once the tray has placed the icon (it may take a moment to), in a
    // colour that reads on the tray.
    for (int ms : {300, 1500}) QTimer::singleShot(ms, this, &QuimbleApp::colourTrayIcon);
  }
  mode_ = mode;
  // hide(), not close(): closing the window is the user's way to quit.
  panel_->hide();
  if (fromWindow) consoleLog(QStringLiteral("A system tray appeared; the Quimble icon is in it."));
  if (platform::showPanelAtFirstLaunch() && !settings::firstLaunchPanelShown()) {
    settings::setFirstLaunchPanelShown();
    // Once the event loop runs and the menu bar has placed the icon, so the
    // panel hangs from it.
    QTimer::singleShot(0, this, [this] {
      if (hasTrayIcon()) showPanel();
    });
  }
}

void QuimbleApp::useWindow(const QString& why) {
  mode_ = Mode::Window;
  if (tray_ != nullptr) tray_->hide();
  if (statusNotifierItem_) statusNotifierItem_->hide();
  consoleLog(why);
  panel_->hide();
  // A fixed-size window: closed or minimised, never maximised or resized.
  panel_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
  panel_->show();
}

Qt::WindowType QuimbleApp::trayPanelType() const {
  // A Wayland client cannot place a popup that has no parent surface, and a
  // popup's grab on Xwayland would not see the user turn to a Wayland
  // window: a small window that closes when it loses the focus works there.
  return panelKind() == platform::PanelKind::Popup ? Qt::Popup : Qt::Tool;
}

Qt::WindowFlags QuimbleApp::trayPanelFlags() const {
  // The window stands in for a popup: no title bar, no buttons, no frame to
  // resize it by.
  return trayPanelType() == Qt::Tool ? Qt::Tool | Qt::FramelessWindowHint : Qt::Popup;
}

void QuimbleApp::togglePanel() {
  clickOnIcon(tray_ != nullptr ? tray_->geometry() : QRect(), closedByPressOnIcon_, PressToClickMs);
}

void QuimbleApp::activateAt(QPoint where) {
  // A host that does not know the position sends 0, 0.
  const bool known = !where.isNull() && QGuiApplication::screenAt(where) != nullptr;
  if (known) lastHostClick_ = where;
  clickOnIcon(known ? QRect(where, QSize(1, 1)) : QRect(), closedByPressOutside_,
              PressToActivateMs);
}

void QuimbleApp::clickOnIcon(QRect anchor, bool& closedByThisClick, int withinMs) {
  if (panel_->isVisible()) {
    hidingByToggle_ = true;
    panel_->hide();
    hidingByToggle_ = false;
    return;
  }
  if (closedByThisClick) {
    closedByThisClick = false;
    if (sincePressOutside_.elapsed() < withinMs) return;
  }
  openFrom(anchor);
}

void QuimbleApp::showPanel() {
  if (hasTrayIcon()) {
    if (!panel_->isVisible()) openFrom(tray_ != nullptr ? tray_->geometry() : QRect());
  } else {
    panel_->show();
  }
  panel_->raise();
  panel_->activateWindow();
}

void QuimbleApp::openFromMenu() {
  if (!hasTrayIcon() || panel_->isVisible()) return showPanel();
  QRect anchor;
  if (mode_ == Mode::SystemTray && tray_ != nullptr) {
    anchor = tray_->geometry();
  } else {
    // Else openFrom takes the pointer now, which is in the menu, below or
    // above the icon: still against the bar and near the icon's column.
    const QPoint where = !pointerAtMenu_.isNull() ? pointerAtMenu_ : lastHostClick_;
    if (!where.isNull()) anchor = QRect(where, QSize(1, 1));
  }
  openFrom(anchor);
}

void QuimbleApp::openFrom(QRect anchor) {
  closedByPressOnIcon_ = false;
  closedByPressOutside_ = false;
  if (panel_->windowType() != trayPanelType()) panel_->setWindowFlags(trayPanelFlags());
  panel_->adjustSize();
  std::optional<QPoint> at;
  // On Wayland only the compositor's own means place a window, and the
  // pointer is known only over our own windows.
  const bool compositorPlaces = panelKind() == platform::PanelKind::CompositorWindow;
  if (!compositorPlaces || (placer_ && anchor.isValid())) {
    // The icon's geometry where the platform gives it, else the click's
    // position, else the pointer; where the pointer is not known (Xwayland),
    // the top bar's right end, where GNOME Shell keeps the status icons.
    QScreen* screen = nullptr;
    if (!anchor.isValid() && !pointerKnown()) {
      screen = QGuiApplication::primaryScreen();
      if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        anchor = QRect(QPoint(area.right(), screen->geometry().top()), QSize(1, 1));
      }
    }
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    if (screen == nullptr) screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      at = panel_placement::position(
          panel_->size(), anchor, screen->geometry(),
          placer_ ? placer_->availableArea(*screen) : screen->availableGeometry());
      if (!compositorPlaces) panel_->move(*at);
    }
  }
  panel_->show();
  if (placer_ && at) placer_->place(*panel_, *at);
  panel_->raise();
  panel_->activateWindow();
  sinceOpened_.start();
}

bool QuimbleApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_.get()) {
    if (event->type() == QEvent::MouseButtonPress && panel_->windowType() == Qt::Popup) {
      // A popup sees the press that lands outside it, which closes it.
      auto* press = static_cast<QMouseEvent*>(event);
      if (!panel_->rect().contains(press->position().toPoint())) {
        const QPoint at = press->globalPosition().toPoint();
        closedByPressOnIcon_ = tray_ != nullptr && tray_->geometry().contains(at);
        // A StatusNotifier host says where the icon is only in its Activate,
        // after the press: a press far from where it said last time is not
        // on the icon, and the click on the icon that may follow opens.
        closedByPressOutside_ =
            lastHostClick_.isNull() || (at - lastHostClick_).manhattanLength() <= IconReachPx;
        sincePressOutside_.start();
      }
    } else if (event->type() == QEvent::WindowDeactivate && panel_->windowType() == Qt::Tool &&
               hasTrayIcon() && panel_->isVisible() && !hidingByToggle_) {
      // The compositor's popup-like window: focus going elsewhere (a click
      // outside, maybe on the icon) closes it, as a press outside a popup.
      // Not the focus it loses as a click on the icon hides it: the next
      // click there opens it again.
      closedByPressOutside_ = true;
      sincePressOutside_.start();
      panel_->hide();
    } else if (event->type() == QEvent::Hide && panel_->windowType() == Qt::Popup &&
               !hidingByToggle_ && sinceOpened_.isValid() &&
               sinceOpened_.elapsed() < QApplication::doubleClickInterval() && tray_ != nullptr &&
               tray_->geometry().contains(QCursor::pos())) {
      // The second press of a double-click on the icon closed the popup the
      // first one opened; a double-click means "open", so open it again.
      sinceOpened_.invalidate();
      QTimer::singleShot(0, this, [this] {
        if (hasTrayIcon() && !panel_->isVisible()) openFrom(tray_->geometry());
      });
    } else if (event->type() == QEvent::Close && mode_ == Mode::Window &&
               panel_->windowType() == Qt::Window) {
      // The window's close button or Alt+F4: quit, as "Quit" does.
      QCoreApplication::quit();
    }
  }
  return QObject::eventFilter(watched, event);
}
