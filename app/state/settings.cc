#include "app/state/settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>
#include <cmath>

namespace settings {

void nameApplication() {
  QCoreApplication::setOrganizationName(QStringLiteral("Quimble"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("quimble.app"));
  QCoreApplication::setApplicationName(QStringLiteral("Quimble"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUIMBLE_APP_VERSION));
}

// A value the app wrote comes back typed (a native store) or as text (an
// INI file). Anything else, or text that is not exactly one value of the
// key's type, is malformed and reads as "nothing stored".

double sensitivity() {
  QVariant v = QSettings().value(kSensitivity);
  bool ok = false;
  double d = 0;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float ||
      v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
    d = v.toDouble(&ok);
  } else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
    d = v.toString().trimmed().toDouble(&ok);
  }
  return ok && std::isfinite(d) ? d : kDefaultSensitivity;
}

QString selectedSound() {
  QVariant v = QSettings().value(kSelectedSound);
  if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) return v.toString();
  return QString::fromLatin1(kDefaultSelectedSound);
}

namespace {

bool storedBool(const char* key, bool fallback) {
  QVariant v = QSettings().value(key);
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
    const QString text = v.toString().trimmed();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return fallback;
}

}  // namespace

bool isPaused() { return storedBool(kIsPaused, kDefaultIsPaused); }
bool useMicrophone() { return storedBool(kUseMicrophone, kDefaultUseMicrophone); }

void setSensitivity(double value) { QSettings().setValue(kSensitivity, value); }
void setSelectedSound(const QString& value) { QSettings().setValue(kSelectedSound, value); }
void setIsPaused(bool value) { QSettings().setValue(kIsPaused, value); }
void setUseMicrophone(bool value) { QSettings().setValue(kUseMicrophone, value); }

}  // namespace settings
