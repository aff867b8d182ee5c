// Start at login the freedesktop way, as autostart-linux.cc does it: an XDG
// autostart entry, $XDG_CONFIG_HOME/autostart/<desktop id>.desktop
// (~/.config when the variable is unset or not absolute), that session
// managers run at login. The parts of it a test looks at.
//
// Main thread only (needs a QCoreApplication for the program's path).
#ifndef QUIMBLE_APP_DESKTOP_XDG_AUTOSTART_H_
#define QUIMBLE_APP_DESKTOP_XDG_AUTOSTART_H_

#include <QString>

#include "app/desktop/autostart.h"

namespace autostart {

// Where the entry lives.
QString entryPath();

// setEnabled never writes an entry for a program whose path holds a control
// character. Why no entry can be written, for the menu to show; empty when
// one can. A line break in the program's path would end the Exec line and
// start keys of the path's choosing, so control characters are refused
// outright.
QString unavailableReason();

// The entry's Exec value for `program`: the path quoted and escaped as the
// Desktop Entry Specification asks, where it needs it.
QString execValue(const QString& program);

// The program the entry starts: the installed program's name where this
// executable is the one found on PATH under that name, else this
// executable's own absolute path (a build tree, a bundle).
QString program();

// Replaces program() in a test (an empty text restores it).
void setProgramForTesting(const QString& program);

}  // namespace autostart

#endif  // QUIMBLE_APP_DESKTOP_XDG_AUTOSTART_H_
