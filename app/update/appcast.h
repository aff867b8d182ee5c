// Appcast feeds: RSS 2.0 channels whose items announce releases through an
// <enclosure> carrying sparkle:version (the build version compared with ours)
// and sparkle:shortVersionString (the version shown to people). Newer feeds
// may give either as a <sparkle:version> / <sparkle:shortVersionString>
// element of the item instead; both forms are read.
//
// Stateless; any thread.
#ifndef QUIMBLE_APP_UPDATE_APPCAST_H_
#define QUIMBLE_APP_UPDATE_APPCAST_H_

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

struct AppcastItem {
  QString title;
  QString version;         // compared with the application's version
  QString displayVersion;  // shortVersionString, or version when there is none
  QUrl downloadUrl;        // the enclosure's url
};

// The items of `xml` that name a version, in feed order; nothing when `xml`
// is not well-formed XML or is not an RSS feed. Sets `*error` on failure.
std::optional<QList<AppcastItem>> parseAppcast(const QByteArray& xml, QString* error);

// Compares dotted numeric versions part by part ("1.10" > "1.9", "1.0" ==
// "1.0.0"); a part's leading digits count and the rest of it is ignored.
// Returns <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);

#endif  // QUIMBLE_APP_UPDATE_APPCAST_H_
