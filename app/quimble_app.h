// QuimbleApp: the application's one scene, a menu-bar (system tray) icon
// that opens the panel in a small popup hanging from it.
//
// Construction builds the whole scene at launch, before any click: it
// creates the application's one UpdaterService, then the ContentView (whose
// construction takes the shared view model and so starts the daemon), then
// the tray icon. The app watches for a tray for as long as it runs: while
// there is one the icon sits in it; while there is none (none came within a
// moment of launch, or the tray went away) the panel shows as a small
// fixed-size window, and each switch is said once on the console. Closing
// that window quits the app like the panel's "Quit". Offscreen, where no tray
// can ever come, the panel is a window from the start.
//
// Where the platform asks for it (macOS): the panel holds "Start at Login",
// and it opens by itself the first time the icon appears after the app was
// first installed, so a new user sees that the app started.
//
// Main thread only. Needs a QApplication.
#ifndef QUIMBLE_APP_QUIMBLE_APP_H_
#define QUIMBLE_APP_QUIMBLE_APP_H_

#include <QElapsedTimer>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

class ContentView;
class QMenu;
class UpdaterService;

class QuimbleApp : public QObject {
  Q_OBJECT

 public:
  explicit QuimbleApp(QObject* parent = nullptr);
  ~QuimbleApp() override;

  UpdaterService& updaterService() { return *updaterService_; }
  ContentView& panel() { return *panel_; }
  // True while the icon is in a tray; false while waiting and in window mode.
  bool hasTrayIcon() const;
  // The menu of a secondary click on the icon; null where there is none.
  QMenu* iconMenu() const { return iconMenu_.get(); }

  // What a click on the icon does: opens the panel under the icon, or closes
  // it if it is open.
  void togglePanel();
  // Brings the panel up wherever it lives (under the icon, or the window
  // raised), e.g. when the app is launched a second time.
  void showPanel();

  // Replaces the check for a tray (platform::systemTrayPresent), so tests can
  // make one come and go.
  void setTrayProbeForTesting(std::function<bool()> probe);

  // How often the app looks for a tray, and how long it waits for one at
  // launch before showing the window.
  static constexpr int kTrayPollMs = 500;
  static constexpr int kTrayWaitMs = 3000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Mode { kWaiting, kTray, kWindow };

  void checkForTray();
  void useTray();
  // Shows the panel as a small window, saying once on the console why.
  void useWindow(const QString& why);
  void openUnderIcon();
  void placePanelUnderIcon();

  // Declared before the panel, which keeps a pointer to it.
  std::unique_ptr<UpdaterService> updaterService_;
  std::unique_ptr<ContentView> panel_;
  std::unique_ptr<QMenu> iconMenu_;
  QSystemTrayIcon* tray_ = nullptr;
  Mode mode_ = Mode::kWaiting;
  QTimer trayPoll_;
  QElapsedTimer sinceLaunch_;
  std::function<bool()> trayProbe_;
  // A press on the icon while the popup is open closes the popup (a press
  // outside it) and then reaches the icon as a click; that click must not
  // open it again. Set only by such a press, and used up by the next click.
  bool closedByPressOnIcon_ = false;
  QElapsedTimer sincePressOnIcon_;
  QElapsedTimer sinceOpened_;
  bool hidingByToggle_ = false;
};

#endif  // QUIMBLE_APP_QUIMBLE_APP_H_
