/*
 * Turns an update feed into a list of releases and orders version strings. parseAppcast() walks
 * the XML once, filling one pending item between its start and end tags, and isSparkle() decides
 * which names count as Sparkle's. compareVersions() works on plain strings and can be used without
 * a feed.
 */
#include "app/update/appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

constexpr char SparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Accepts any prefix bound to the Sparkle namespace, and also the literal sparkle: prefix when a
// feed binds it to another address.
bool isSparkle(QStringView namespaceUri, QStringView qualifiedName, QStringView localName,
               const char* name) {
  if (localName != QLatin1String(name)) return false;
  return namespaceUri == QLatin1String(SparkleNamespace) ||
         qualifiedName == QLatin1String("sparkle:") + QLatin1String(name);
}

QString sparkleAttribute(const QXmlStreamAttributes& attributes, const char* name) {
  for (const QXmlStreamAttribute& a : attributes) {
    if (isSparkle(a.namespaceUri(), a.qualifiedName(), a.name(), name))
      return a.value().toString().trimmed();
  }
  return {};
}

// Reads the leading digits of a version part; "3rc1" counts as 3.
qulonglong leadingNumber(const QString& part) {
  // A part with no leading digit, such as "rc3" or an empty one, gives 0.
  qulonglong value = 0;
  for (QChar c : part) {
    if (!c.isDigit()) break;
    value = value * 10 + static_cast<qulonglong>(c.digitValue());
  }
  return value;
}

}  // namespace

std::optional<QList<AppcastItem>> parseAppcast(const QByteArray& xml, QString* error) {
  QXmlStreamReader reader(xml);
  QList<AppcastItem> items;
  bool sawRss = false;
  std::optional<AppcastItem> item;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      QStringView name = reader.name();
      if (name == QLatin1String("rss")) {
        sawRss = true;
      } else if (name == QLatin1String("item")) {
        // From here until the end tag, item is set; the checks on it below keep the channel's own
        // title out.
        item = AppcastItem();
      } else if (item && name == QLatin1String("title") && reader.namespaceUri().isEmpty()) {
        // Titles in a namespace, such as media:title, are passed over.
        item->title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      } else if (item && name == QLatin1String("enclosure")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        item->downloadUrl = QUrl(attributes.value(QLatin1String("url")).toString().trimmed());
        QString version = sparkleAttribute(attributes, "version");
        QString shortVersion = sparkleAttribute(attributes, "shortVersionString");
        // Empty attributes do not erase a value read from an earlier element. Otherwise the later
        // source in the item wins.
        if (!version.isEmpty()) item->version = version;
        if (!shortVersion.isEmpty()) item->displayVersion = shortVersion;
      } else if (item &&
                 isSparkle(reader.namespaceUri(), reader.qualifiedName(), name, "version")) {
        item->version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      } else if (item && isSparkle(reader.namespaceUri(), reader.qualifiedName(), name,
                                   "shortVersionString")) {
        item->displayVersion =
            reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
      }
    } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
      // Each version fills in for the other: with only a short version of 1.4, both become 1.4. An
      // item with neither is dropped.
      if (item->version.isEmpty()) item->version = item->displayVersion;
      if (item->displayVersion.isEmpty()) item->displayVersion = item->version;
      if (!item->version.isEmpty()) items.append(*item);
      item.reset();
    }
  }
  // An error anywhere discards the items already read, so a truncated feed gives no partial list.
  if (reader.hasError()) {
    if (error) *error = QStringLiteral("the feed is not valid XML: ") + reader.errorString();
    return std::nullopt;
  }
  if (!sawRss) {
    if (error) *error = QStringLiteral("the feed is not an RSS feed");
    return std::nullopt;
  }
  return items;
}

int compareVersions(const QString& a, const QString& b) {
  const QStringList pa = a.trimmed().split(QLatin1Char('.'));
  const QStringList pb = b.trimmed().split(QLatin1Char('.'));
  // Missing parts count as 0: for "2.0.1" and "2.0" the third step compares 1 with 0 and returns
  // 1.
  for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
    qulonglong x = i < pa.size() ? leadingNumber(pa[i]) : 0;
    qulonglong y = i < pb.size() ? leadingNumber(pb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
