#include "app/state/settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>
#include <algorithm>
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

namespace {

// The stored number under `key`, or `fallback`.
double storedDouble(const char* key, double fallback) {
  QVariant v = QSettings().value(key);
  bool ok = false;
  double d = 0;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float ||
      v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
    d = v.toDouble(&ok);
  } else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
    d = v.toString().trimmed().toDouble(&ok);
  }
  return ok && std::isfinite(d) ? d : fallback;
}

// The stored boolean under `key`, or `fallback`.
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

double sensitivity() { return storedDouble(kSensitivity, kDefaultSensitivity); }

QString selectedSound() {
  QVariant v = QSettings().value(kSelectedSound);
  if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) return v.toString();
  return QString::fromLatin1(kDefaultSelectedSound);
}

bool isPaused() { return storedBool(kIsPaused, kDefaultIsPaused); }

double volume() { return std::clamp(storedDouble(kVolume, kDefaultVolume), 0.0, 1.0); }

bool dynamics() { return storedBool(kDynamics, kDefaultDynamics); }

bool useMicrophone() { return storedBool(kUseMicrophone, kDefaultUseMicrophone); }

void setSensitivity(double value) { QSettings().setValue(kSensitivity, value); }
void setSelectedSound(const QString& value) { QSettings().setValue(kSelectedSound, value); }
void setIsPaused(bool value) { QSettings().setValue(kIsPaused, value); }
void setVolume(double value) { QSettings().setValue(kVolume, value); }
void setDynamics(bool value) { QSettings().setValue(kDynamics, value); }
void setUseMicrophone(bool value) { QSettings().setValue(kUseMicrophone, value); }

bool firstLaunchPanelShown() { return storedBool(kFirstLaunchPanelShown, false); }

void setFirstLaunchPanelShown() { QSettings().setValue(kFirstLaunchPanelShown, true); }

}  // namespace settings
