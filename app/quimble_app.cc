#include "app/quimble_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

#include "app/desktop/autostart.h"
#include "app/desktop/console.h"
#include "app/panel/content_view.h"
#include "app/platform.h"
#include "app/state/settings.h"
#include "app/update/updater_service.h"

namespace {
// The press that closed the popup and the click it becomes on the icon come
// within a few milliseconds; a real second click takes longer than this.
constexpr int kPressToClickMs = 250;
}  // namespace

QuimbleApp::QuimbleApp(QObject* parent)
    : QObject(parent),
      updaterService_(std::make_unique<UpdaterService>()),
      panel_(std::make_unique<ContentView>(updaterService_.get())),
      iconMenu_(platform::createIconMenu()),
      trayProbe_(&platform::systemTrayPresent) {
  panel_->setWindowFlags(Qt::Popup);
  panel_->installEventFilter(this);
  if (platform::startAtLoginInPanel()) {
    panel_->addStartAtLogin(&autostart::isEnabled, &autostart::setEnabled);
  }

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
        if (!panel_->isVisible()) openUnderIcon();
        break;
      case QSystemTrayIcon::Context:
        // Where there is a menu, the tray shows it.
        if (!iconMenu_) togglePanel();
        break;
      default:
        break;
    }
  });
  connect(panel_.get(), &ContentView::iconColorChanged, this,
          [this](const QColor& color) { tray_->setIcon(platform::menuBarIcon(color)); });

  sinceLaunch_.start();
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // Nothing will ever host an icon there; the panel still drives the
    // daemon and hits are still counted and logged.
    QString why = platform::offscreenReason();
    if (why.isEmpty()) why = QStringLiteral("No display found; running without a menu-bar icon.");
    useWindow(why);
    return;
  }
  trayPoll_.setInterval(kTrayPollMs);
  connect(&trayPoll_, &QTimer::timeout, this, &QuimbleApp::checkForTray);
  trayPoll_.start();
  checkForTray();
}

QuimbleApp::~QuimbleApp() {
  if (panel_) panel_->removeEventFilter(this);
}

void QuimbleApp::setTrayProbeForTesting(std::function<bool()> probe) {
  trayProbe_ = std::move(probe);
}

bool QuimbleApp::hasTrayIcon() const { return mode_ == Mode::kTray; }

void QuimbleApp::checkForTray() {
  const bool present = trayProbe_();
  if (present && mode_ != Mode::kTray) {
    useTray();
  } else if (!present && mode_ == Mode::kTray) {
    useWindow(QStringLiteral("The system tray went away; showing the Quimble panel in a window."));
  } else if (!present && mode_ == Mode::kWaiting && sinceLaunch_.elapsed() >= kTrayWaitMs) {
    useWindow(QStringLiteral("No system tray available; showing the Quimble panel in a window."));
  }
}

void QuimbleApp::useTray() {
  const bool fromWindow = mode_ == Mode::kWindow;
  mode_ = Mode::kTray;
  // hide(), not close(): closing the window is the user's way to quit.
  panel_->hide();
  tray_->show();
  if (fromWindow) consoleLog(QStringLiteral("A system tray appeared; the Quimble icon is in it."));
  if (platform::showPanelAtFirstLaunch() && !settings::firstLaunchPanelShown()) {
    settings::setFirstLaunchPanelShown();
    // Once the event loop runs and the menu bar has placed the icon, so the
    // panel hangs from it.
    QTimer::singleShot(0, this, [this] {
      if (mode_ == Mode::kTray) showPanel();
    });
  }
}

void QuimbleApp::useWindow(const QString& why) {
  mode_ = Mode::kWindow;
  tray_->hide();
  consoleLog(why);
  panel_->hide();
  panel_->setWindowFlags(Qt::Window);
  panel_->show();
}

void QuimbleApp::togglePanel() {
  if (panel_->isVisible()) {
    hidingByToggle_ = true;
    panel_->hide();
    hidingByToggle_ = false;
    return;
  }
  if (closedByPressOnIcon_) {
    closedByPressOnIcon_ = false;
    if (sincePressOnIcon_.elapsed() < kPressToClickMs) return;
  }
  openUnderIcon();
}

void QuimbleApp::showPanel() {
  if (mode_ == Mode::kTray) {
    if (!panel_->isVisible()) openUnderIcon();
  } else {
    panel_->show();
  }
  panel_->raise();
  panel_->activateWindow();
}

void QuimbleApp::openUnderIcon() {
  closedByPressOnIcon_ = false;
  if (panel_->windowType() != Qt::Popup) panel_->setWindowFlags(Qt::Popup);
  placePanelUnderIcon();
  panel_->show();
  panel_->activateWindow();
  sinceOpened_.start();
}

bool QuimbleApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_.get()) {
    if (event->type() == QEvent::MouseButtonPress && panel_->windowType() == Qt::Popup) {
      // A popup sees the press that lands outside it, which closes it.
      auto* press = static_cast<QMouseEvent*>(event);
      if (!panel_->rect().contains(press->position().toPoint())) {
        closedByPressOnIcon_ = tray_->geometry().contains(press->globalPosition().toPoint());
        sincePressOnIcon_.start();
      }
    } else if (event->type() == QEvent::Hide && panel_->windowType() == Qt::Popup &&
               !hidingByToggle_ && sinceOpened_.isValid() &&
               sinceOpened_.elapsed() < QApplication::doubleClickInterval() &&
               tray_->geometry().contains(QCursor::pos())) {
      // The second press of a double-click on the icon closed the popup the
      // first one opened; a double-click means "open", so open it again.
      sinceOpened_.invalidate();
      QTimer::singleShot(0, this, [this] {
        if (mode_ == Mode::kTray && !panel_->isVisible()) openUnderIcon();
      });
    } else if (event->type() == QEvent::Close && mode_ == Mode::kWindow &&
               panel_->windowType() == Qt::Window) {
      // The window's close button or Alt+F4: quit, as "Quit" does.
      QCoreApplication::quit();
    }
  }
  return QObject::eventFilter(watched, event);
}

void QuimbleApp::placePanelUnderIcon() {
  panel_->adjustSize();
  const QSize size = panel_->size();
  QRect icon = tray_->geometry();
  if (!icon.isValid()) icon = QRect(QCursor::pos(), QSize(1, 1));
  QScreen* screen = QGuiApplication::screenAt(icon.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
  const QRect full = screen != nullptr ? screen->geometry() : area;

  // A tray docked to an edge pads its icons about as much on the inner side
  // as on the edge side; hang the panel below the tray, not over its edge.
  const int topGap = std::max(0, icon.top() - full.top());
  const int bottomGap = std::max(0, full.bottom() - icon.bottom());
  int x = icon.center().x() - size.width() / 2;
  int y = std::max(icon.bottom() + 1 + topGap, area.top());
  // A tray along the bottom edge: hang the panel above it instead.
  if (y + size.height() > area.bottom() + 1 &&
      icon.top() - bottomGap - size.height() >= full.top()) {
    y = std::min(icon.top() - bottomGap, area.bottom() + 1) - size.height();
  }
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
  panel_->move(x, y);
}
