// Quimble's entry point: a menu-bar application with no main window. It
// starts the daemon at launch and runs until the panel's "Quit" (or SIGTERM
// or SIGINT) ends the event loop; the daemon then ends on its own when its
// input closes with our process.
#include <QApplication>

#include "app/platform.h"
#include "app/quimble_app.h"
#include "app/quit_on_signal.h"
#include "app/settings.h"

// LeakSanitizer reads this hook in sanitized builds; elsewhere nothing calls
// it. libdbus, which Qt's X11 platform support loads, keeps a buffer it never
// frees; it is not ours, and without this every sanitized run of the app
// would fail at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  platform::prepareDisplay();

  QApplication app(argc, argv);
  settings::nameApplication();
  // Closing the panel, or its window where there is no tray, never ends the app.
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnTerminationSignals();

  QuimbleApp quimble;
  return app.exec();
}
