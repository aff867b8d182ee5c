// Values from the application bundle's own property list (Contents/Info.plist),
// where a macOS application ships settings such as its update feed. Linux
// has no such list; there the same keys come from the build's settings
// (build_settings.h): "SUFeedURL", the update feed.
//
// Main thread only.
#ifndef QUIMBLE_APP_UPDATE_BUNDLE_INFO_H_
#define QUIMBLE_APP_UPDATE_BUNDLE_INFO_H_

#include <QString>

// The string stored under `key` in the bundle's Info.plist, or an empty
// string when there is none.
QString bundleInfoString(const QString& key);

#endif  // QUIMBLE_APP_UPDATE_BUNDLE_INFO_H_
