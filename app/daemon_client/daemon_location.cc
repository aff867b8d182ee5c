#include "app/daemon_client/daemon_location.h"

#include <QDir>
#include <QFileInfo>

namespace daemon_location {

QString fileName() { return QStringLiteral(QUIMBLE_DAEMON_FILE_NAME); }

QStringList candidates(const QString& executableDir) {
  const QDir dir(executableDir);
  const QString name = fileName();
  // QUIMBLE_DAEMON_FROM_BINDIR is the install's libexec/quimble folder as
  // seen from its bin folder ("../libexec/quimble" for the usual layout).
  return {QDir::cleanPath(dir.filePath(QStringLiteral("../Resources/") + name)),
          QDir::cleanPath(
              dir.filePath(QStringLiteral(QUIMBLE_DAEMON_FROM_BINDIR) + QLatin1Char('/') + name))};
}

QString find(const QString& executableDir) {
  for (const QString& path : candidates(executableDir)) {
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

}  // namespace daemon_location
