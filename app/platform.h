// Platform seams of the application's entry: what differs between a macOS
// menu bar and a Linux desktop's tray. Each platform has its own file
// (platform-darwin.cc, platform-linux.cc), chosen by the build.
#ifndef QUIMBLE_APP_PLATFORM_H_
#define QUIMBLE_APP_PLATFORM_H_

#include <QIcon>

namespace platform {

// Call first thing in main(), before QApplication exists. Where there is no
// display at all, selects Qt's offscreen platform so the app still runs (the
// daemon starts, hits are counted and logged). Leaves an explicit
// QT_QPA_PLATFORM alone.
void prepareDisplay();

// The menu-bar icon as this platform's tray wants it drawn.
QIcon menuBarIcon();

}  // namespace platform

#endif  // QUIMBLE_APP_PLATFORM_H_
