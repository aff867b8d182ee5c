// QuimbleApp: the application's one scene, a menu-bar (system tray) icon
// that opens the panel in a small popup hanging from it.
//
// Construction builds the whole scene at launch, before any click: it
// creates the application's one UpdaterService, then the ContentView (whose
// construction takes the shared view model and so starts the daemon), then
// the tray icon. Where no system tray shows up within a moment of launch it
// says so once on the console and shows the panel as a small window
// instead. The app never quits because a window closed; the panel's "Quit"
// (or SIGTERM/SIGINT) is the way out.
//
// Main thread only. Needs a QApplication.
#ifndef QUIMBLE_APP_QUIMBLE_APP_H_
#define QUIMBLE_APP_QUIMBLE_APP_H_

#include <QElapsedTimer>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

class ContentView;
class UpdaterService;

class QuimbleApp : public QObject {
  Q_OBJECT

 public:
  explicit QuimbleApp(QObject* parent = nullptr);
  ~QuimbleApp() override;

  UpdaterService& updaterService() { return *updaterService_; }
  ContentView& panel() { return *panel_; }
  // True once the icon is in a tray; false while waiting and in window mode.
  bool hasTrayIcon() const;

  // What a click on the icon does: opens the panel under the icon, or closes
  // it if it is open.
  void togglePanel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void checkForTray();
  void useTray();
  // Shows the panel as a small window, saying once on the console why.
  void useWindow(const QString& why);
  void placePanelUnderIcon();

  // Declared before the panel, which keeps a pointer to it.
  std::unique_ptr<UpdaterService> updaterService_;
  std::unique_ptr<ContentView> panel_;
  QSystemTrayIcon* tray_ = nullptr;
  QTimer trayWait_;
  QElapsedTimer trayWaitClock_;
  // Time since the popup last closed: the click on the icon that closed it
  // by clicking outside must not open it again.
  QElapsedTimer sincePanelHidden_;
};

#endif  // QUIMBLE_APP_QUIMBLE_APP_H_
