/*
 * Reads and writes the user's settings through a fresh QSettings on each call, giving a default
 * for a value that is missing or cannot be converted. QSettings finds its store by the names
 * nameApplication sets, so those must be set before any getter or setter runs.
 */
#include "app/settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>

namespace settings {

void nameApplication() {
  QCoreApplication::setOrganizationName(QStringLiteral("Quimble"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("quimble.app"));
  QCoreApplication::setApplicationName(QStringLiteral("Quimble"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUIMBLE_APP_VERSION));
}

double sensitivity() {
  QVariant v = QSettings().value(kSensitivity);
  bool ok = false;
  // Numeric text such as "1.2" converts; text such as "loud" leaves ok false and so gives the
  // default.
  double d = v.toDouble(&ok);
  return v.isValid() && ok ? d : kDefaultSensitivity;
}

QString selectedSound() {
  QVariant v = QSettings().value(kSelectedSound);
  return v.isValid() && v.canConvert<QString>() ? v.toString()
                                                : QString::fromLatin1(kDefaultSelectedSound);
}

bool isPaused() {
  QVariant v = QSettings().value(kIsPaused);
  return v.isValid() && v.canConvert<bool>() ? v.toBool() : kDefaultIsPaused;
}

void setSensitivity(double value) { QSettings().setValue(kSensitivity, value); }
void setSelectedSound(const QString& value) { QSettings().setValue(kSelectedSound, value); }
void setIsPaused(bool value) { QSettings().setValue(kIsPaused, value); }

}  // namespace settings
