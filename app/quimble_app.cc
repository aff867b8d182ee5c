#include "app/quimble_app.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/console.h"
#include "app/content_view.h"
#include "app/platform.h"
#include "app/updater_service.h"

namespace {
// A tray host started together with us (a desktop session logging in) may
// take a moment to appear.
constexpr int kTrayWaitMs = 3000;
constexpr int kTrayPollMs = 100;
// A click on the icon while the popup is open first closes the popup (an
// outside click) and then reaches the icon; within this time that click
// counts as the one that closed it.
constexpr int kReopenGuardMs = 300;
}  // namespace

QuimbleApp::QuimbleApp(QObject* parent)
    : QObject(parent),
      updaterService_(std::make_unique<UpdaterService>()),
      panel_(std::make_unique<ContentView>(updaterService_.get())) {
  panel_->setWindowFlags(Qt::Popup);
  panel_->installEventFilter(this);

  tray_ = new QSystemTrayIcon(platform::menuBarIcon(), this);
  tray_->setToolTip(QStringLiteral("Quimble"));
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::Context) togglePanel();
  });

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    useTray();
  } else if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // Nothing will ever host an icon there; the panel still drives the
    // daemon and hits are still counted and logged.
    useWindow(QStringLiteral("No display found; running without a menu-bar icon."));
  } else {
    trayWaitClock_.start();
    trayWait_.setInterval(kTrayPollMs);
    connect(&trayWait_, &QTimer::timeout, this, &QuimbleApp::checkForTray);
    trayWait_.start();
  }
}

QuimbleApp::~QuimbleApp() {
  if (panel_) panel_->removeEventFilter(this);
}

bool QuimbleApp::hasTrayIcon() const { return tray_ != nullptr && tray_->isVisible(); }

void QuimbleApp::checkForTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    trayWait_.stop();
    useTray();
  } else if (trayWaitClock_.elapsed() >= kTrayWaitMs) {
    trayWait_.stop();
    useWindow(QStringLiteral("No system tray available; showing the Quimble panel in a window."));
  }
}

void QuimbleApp::useTray() { tray_->show(); }

void QuimbleApp::useWindow(const QString& why) {
  consoleLog(why);
  panel_->setWindowFlags(Qt::Window);
  panel_->show();
}

void QuimbleApp::togglePanel() {
  if (panel_->isVisible()) {
    panel_->hide();
    return;
  }
  if (sincePanelHidden_.isValid() && sincePanelHidden_.elapsed() < kReopenGuardMs) return;
  if (panel_->windowType() != Qt::Popup) panel_->setWindowFlags(Qt::Popup);
  placePanelUnderIcon();
  panel_->show();
  panel_->activateWindow();
}

bool QuimbleApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_.get() && event->type() == QEvent::Hide) sincePanelHidden_.start();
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

  int x = icon.center().x() - size.width() / 2;
  int y = icon.bottom() + 1;
  // A tray along the bottom edge: hang the panel above the icon instead.
  if (y + size.height() > area.bottom() + 1 && icon.top() - size.height() >= area.top()) {
    y = icon.top() - size.height();
  }
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
  panel_->move(x, y);
}
