// Platform seams of the application's entry: what differs between a macOS
// menu bar and a Linux desktop's tray. Each platform has its own file
// (platform-darwin.cc, platform-linux.cc), chosen by the build.
//
// prepareDisplay() runs before the QApplication exists; everything else is
// main-thread only, with the QApplication in place.
#ifndef QUIMBLE_APP_PLATFORM_H_
#define QUIMBLE_APP_PLATFORM_H_

#include <QColor>
#include <QIcon>
#include <QString>
#include <memory>

class QMenu;

namespace platform {

// Call first thing in main(), before QApplication exists. Where there is no
// display at all, or the one the environment names cannot be opened (ssh
// without X forwarding, an X server or Wayland compositor that has gone),
// selects Qt's offscreen platform so the app still runs (the daemon starts,
// hits are counted and logged) instead of aborting in Qt. Leaves an explicit
// QT_QPA_PLATFORM alone.
void prepareDisplay();

// When prepareDisplay() chose offscreen because the named display could not
// be opened: one console line naming it. Empty otherwise.
QString offscreenReason();

// Whether a system tray (menu bar) is there to take the icon right now. Cheap
// enough to poll every few hundred milliseconds for as long as the app runs.
bool systemTrayPresent();

// The menu a secondary click on the icon opens, or null where the platform
// has none (the macOS menu-bar item only opens the panel). On Linux: "Start
// at Login", a check item that writes or removes the XDG autostart entry,
// and "Quit", which quits like the panel's "Quit".
std::unique_ptr<QMenu> createIconMenu();

// The menu-bar icon as this platform's tray wants it drawn, in `color` where
// the platform leaves the colour to us.
QIcon menuBarIcon(const QColor& color);

// Whether "Start at Login" sits in the panel: where the icon has no menu to
// hold it (macOS).
bool startAtLoginInPanel();

// Whether the panel opens by itself once, at the very first launch, so that
// a new user sees the app started (macOS, where a menu bar that is too full
// hides the icon behind the camera housing and nothing else shows).
bool showPanelAtFirstLaunch();

}  // namespace platform

#endif  // QUIMBLE_APP_PLATFORM_H_
