// Where the application finds vorple-core-daemon, relative to the folder of
// its own executable, so that neither layout depends on an absolute path:
//
//   an application bundle (macOS, and the build tree on every platform):
//     Quimble.app/Contents/MacOS/Quimble
//     Quimble.app/Contents/Resources/vorple-core-daemon
//   an installed tree (cmake --install, the Debian package):
//     <prefix>/bin/quimble
//     <prefix>/libexec/quimble/vorple-core-daemon
//
// Pure file look-ups; any thread.
#ifndef QUIMBLE_APP_DAEMON_CLIENT_DAEMON_LOCATION_H_
#define QUIMBLE_APP_DAEMON_CLIENT_DAEMON_LOCATION_H_

#include <QString>
#include <QStringList>

namespace daemon_location {

// The daemon's file name, the same in both layouts; the build passes the
// daemon target's own.
QString fileName();

// The places looked at for an executable in `executableDir`, in order: the
// bundle's Resources folder first, then the installed libexec folder.
QStringList candidates(const QString& executableDir);

// The first candidate that is a file, or an empty string when none is.
QString find(const QString& executableDir);

}  // namespace daemon_location

#endif  // QUIMBLE_APP_DAEMON_CLIENT_DAEMON_LOCATION_H_
