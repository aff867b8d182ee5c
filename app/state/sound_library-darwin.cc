// The macOS sounds folder, in Application Support, as the daemon finds it.
#include <QDir>

#include "app/state/sound_library.h"

QString SoundLibrary::folder() {
  return QDir::homePath() + QStringLiteral("/Library/Application Support/Quimble/Sounds");
}
