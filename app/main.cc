// Quimble's entry point: a menu-bar application with no main window. It
// starts the daemon at launch and runs until the panel's "Quit" (or SIGTERM
// or SIGINT) ends the event loop; the daemon then ends on its own when its
// input closes with our process.
#include <QApplication>

#include "app/desktop/accessibility.h"
#include "app/desktop/app_identity.h"
#include "app/desktop/console.h"
#include "app/desktop/quit_on_signal.h"
#include "app/desktop/single_instance.h"
#include "app/i18n/translations.h"
#include "app/shell/platform.h"
#include "app/shell/quimble_app.h"
#include "app/state/settings.h"
#include "base/standard_fds.h"

// LeakSanitizer reads this hook in sanitized builds; elsewhere nothing calls
// it. libdbus, which Qt's X11 platform support loads, keeps a buffer it never
// frees; it is not ours, and without this every sanitized run of the app
// would fail at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  // Before anything opens a file; nobody would hear about a failure.
  base::OpenClosedStandardFds();
  platform::prepareDisplay();

  QApplication app(argc, argv);
  settings::nameApplication();
  // The window's identity on the desktop (on Wayland its app id): what
  // desktops match to the menu entry and its icon.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(app_identity::DesktopId));
  accessibility::install();
  // Before any widget: each takes its texts when it is made.
  translations::install();

  // One instance per login: a second launch brings up the first's panel.
  SingleInstance instance;
  if (!instance.acquire()) {
    if (instance.askRunningInstanceToShow()) {
      consoleLog(QStringLiteral("Quimble is already running; asked it to show its panel."));
    } else {
      consoleLog(QStringLiteral("Quimble is already running but did not answer."));
    }
    return 0;
  }

  // Hiding the popup never ends the app; closing the window does, through
  // QuimbleApp, like "Quit".
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnTerminationSignals();

  QuimbleApp quimble;
  QObject::connect(&instance, &SingleInstance::showRequested, &quimble, [&quimble] {
    consoleLog(QStringLiteral("Showing the panel: Quimble was launched again."));
    quimble.showPanel();
  });
  return app.exec();
}
