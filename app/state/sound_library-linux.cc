// The Linux sounds folder: quimble/sounds in the XDG data folder, as the
// daemon finds it.
#include <QDir>

#include "app/state/sound_library.h"

QString SoundLibrary::folder() {
  // The base directory specification ignores a relative XDG_DATA_HOME.
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (!QDir::isAbsolutePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  return data + QStringLiteral("/quimble/sounds");
}
