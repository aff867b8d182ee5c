// How the installed application is named on a Linux desktop: its desktop
// entry id (reverse-DNS, also the icon's name) and the program name under
// bin/. The packaging uses the same names; change them together.
//
// Constants only; any thread.
#ifndef QUIMBLE_APP_DESKTOP_APP_IDENTITY_H_
#define QUIMBLE_APP_DESKTOP_APP_IDENTITY_H_

namespace app_identity {

inline constexpr char DesktopId[] = "io.github.quimble.Quimble";
inline constexpr char InstalledProgram[] = "quimble";

}  // namespace app_identity

#endif  // QUIMBLE_APP_DESKTOP_APP_IDENTITY_H_
