// Start at Login, the platform's way: on Linux an XDG autostart entry
// (autostart-linux.cc, see xdg_autostart.h), on macOS the app registered as a
// login item through ServiceManagement (autostart-darwin.mm). The build
// picks the file.
//
// Main thread only (needs a QCoreApplication).
#ifndef QUIMBLE_APP_DESKTOP_AUTOSTART_H_
#define QUIMBLE_APP_DESKTOP_AUTOSTART_H_

namespace autostart {

// Whether the app starts at login.
bool isEnabled();

// Makes the app start at login, or no longer. On failure logs one console
// line and returns false; things are then as they were.
bool setEnabled(bool enabled);

}  // namespace autostart

#endif  // QUIMBLE_APP_DESKTOP_AUTOSTART_H_
