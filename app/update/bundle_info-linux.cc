#include <QString>

#include "app/update/build_settings.h"
#include "app/update/bundle_info.h"

// No property list here: the values a Mac bundle's Info.plist carries come
// from the build instead.
QString bundleInfoString(const QString& key) {
  if (key == QLatin1String("SUFeedURL")) return QString::fromUtf8(build_settings::UpdateFeedUrl);
  return {};
}
