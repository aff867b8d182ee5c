#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include "app/update/bundle_info.h"

QString bundleInfoString(const QString& key) {
  // The executable sits in Contents/MacOS; the list is Contents/Info.plist.
  // On macOS a native-format QSettings on a path reads a property list.
  QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../Info.plist");
  if (!QFileInfo::exists(path)) return {};
  return QSettings(path, QSettings::NativeFormat).value(key).toString();
}
