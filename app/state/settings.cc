/*
 * Reads and writes the stored settings, building a QSettings anew for each access, so nothing is
 * held between calls. A setting's id selects its row in the protocol table, which supplies the
 * stored key, the default and the limits. The named getters and setters pass their id to number(),
 * text(), on() or set(); only the first-launch flag goes past the table with a key of its own.
 */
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
  // The types are listed because QVariant would also convert others, such as a stored boolean,
  // which would read as 1 or 0.
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float ||
      v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
    d = v.toDouble(&ok);
  } else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
    d = v.toString().trimmed().toDouble(&ok);
  }
  // Qt parses "nan" and "inf" successfully, so ok alone would let them through.
  return ok && std::isfinite(d) ? d : fallback;
}

// The stored boolean under `key`, or `fallback`.
bool storedBool(const char* key, bool fallback) {
  QVariant v = QSettings().value(key);
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  // Text is compared here because QVariant's toBool() would take "maybe" or "yes" for true.
  if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
    const QString text = v.toString().trimmed();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return fallback;
}

}  // namespace

using protocol::SettingOf;
namespace setting = protocol::setting;

double number(setting::Id id) {
  const protocol::Setting& row = SettingOf(id);
  const double value = storedDouble(row.Stored.data(), row.Default.Number);
  // A volume of 1.5 reads as 1.0 and -0.5 as 0.0; the store keeps what was written.
  return row.Limits.Clamped ? std::clamp(value, row.Limits.Min, row.Limits.Max) : value;
}

QString text(setting::Id id) {
  const protocol::Setting& row = SettingOf(id);
  QVariant v = QSettings().value(row.Stored.data());
  // An empty stored string is returned as it is. An INI value with a bare comma comes back as a
  // list and so reads as the default.
  if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) return v.toString();
  return QString::fromUtf8(row.Default.Text.data(),
                           static_cast<qsizetype>(row.Default.Text.size()));
}

bool on(setting::Id id) {
  const protocol::Setting& row = SettingOf(id);
  return storedBool(row.Stored.data(), row.Default.On);
}

void set(setting::Id id, const QVariant& value) {
  // Nothing is checked or clamped on writing; the limits apply when number() reads the value back.
  QSettings().setValue(SettingOf(id).Stored.data(), value);
}

double sensitivity() { return number(setting::Sensitivity); }
QString selectedSound() { return text(setting::Sound); }
bool isPaused() { return on(setting::Paused); }
double volume() { return number(setting::Volume); }
bool dynamics() { return on(setting::Dynamics); }
bool useMicrophone() { return on(setting::Microphone); }

void setSensitivity(double value) { set(setting::Sensitivity, value); }
void setSelectedSound(const QString& value) { set(setting::Sound, value); }
void setIsPaused(bool value) { set(setting::Paused, value); }
void setVolume(double value) { set(setting::Volume, value); }
void setDynamics(bool value) { set(setting::Dynamics, value); }
void setUseMicrophone(bool value) { set(setting::Microphone, value); }

bool firstLaunchPanelShown() { return storedBool(FirstLaunchPanelShown, false); }

void setFirstLaunchPanelShown() { QSettings().setValue(FirstLaunchPanelShown, true); }

}  // namespace settings
