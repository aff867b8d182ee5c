#include "app/shell/display_choice.h"

#include <QList>

namespace display_choice {

bool isGnome(const QByteArray& currentDesktop) {
  for (const QByteArray& name : currentDesktop.split(':')) {
    if (name.compare("GNOME", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QByteArray qtPlatform(const Session& s) {
  if (!s.userPlatform.isEmpty()) return {};
  if (s.xOpens && s.waylandListens)
    return isGnome(s.currentDesktop) ? QByteArray("xcb") : QByteArray();
  // Qt might try the unreachable Wayland one first.
  if (s.xOpens) return s.waylandNamed ? QByteArray("xcb") : QByteArray();
  // Qt would otherwise try the X display, and abort on it.
  if (s.waylandListens) return "wayland;offscreen";
  return "offscreen";
}

}  // namespace display_choice
