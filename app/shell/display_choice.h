// Which of Qt's platform plugins the app asks for on a Linux desktop, from
// the displays that answer and the desktop the session runs: the rule
// prepareDisplay() applies before Qt starts.
//
// Pure logic; any thread.
#ifndef QUIMBLE_APP_SHELL_DISPLAY_CHOICE_H_
#define QUIMBLE_APP_SHELL_DISPLAY_CHOICE_H_

#include <QByteArray>

namespace display_choice {

struct Session {
  // QT_QPA_PLATFORM as the user set it (empty when unset).
  QByteArray userPlatform;
  // Whether DISPLAY names an X server that accepts us.
  bool xOpens = false;
  // Whether WAYLAND_DISPLAY names a compositor that listens.
  bool waylandListens = false;
  // Whether WAYLAND_DISPLAY is set at all, reachable or not.
  bool waylandNamed = false;
  // XDG_CURRENT_DESKTOP: a colon-separated list such as "ubuntu:GNOME".
  QByteArray currentDesktop;
};

// The QT_QPA_PLATFORM to set, or empty to leave the choice to Qt (the
// user's own setting, or both displays answer where Qt's own pick serves).
//
// GNOME Shell lets no Wayland client place its windows, and the panel
// would open at the work area's corner, far from the icon; the session's
// Xwayland places them where the app asks. So on GNOME the app runs on
// Xwayland when that answers.
QByteArray qtPlatform(const Session& session);

// Whether the desktop list names GNOME.
bool isGnome(const QByteArray& currentDesktop);

}  // namespace display_choice

#endif  // QUIMBLE_APP_SHELL_DISPLAY_CHOICE_H_
