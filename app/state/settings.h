// The user's settings, kept in the application's QSettings store (on
// macOS that is the user defaults of app.quimble.Quimble).
//
// Each getter reads the store every time it is called and applies the
// default itself when the key holds nothing; no default is ever registered or
// written on the user's behalf, so a key stays empty until the user changes
// its control. Setters write at once. QSettings is default-constructed, so
// nameApplication() must run first.
//
// Main thread only.
#ifndef QUIMBLE_APP_STATE_SETTINGS_H_
#define QUIMBLE_APP_STATE_SETTINGS_H_

#include <QString>
#include <QVariant>

#include "protocol/facts.h"

namespace settings {

// The stored keys of the settings the code names; every setting's stored
// key, type and default are its row's (protocol/facts.h). The defaults are
// the ones the daemon starts with, so a user who never moved a control gets
// the same behaviour before and after the first sync.
inline constexpr const char* Sensitivity =
    protocol::SettingOf(protocol::setting::Sensitivity).Stored.data();
inline constexpr const char* SelectedSound =
    protocol::SettingOf(protocol::setting::Sound).Stored.data();
inline constexpr const char* IsPaused =
    protocol::SettingOf(protocol::setting::Paused).Stored.data();
inline constexpr const char* Volume = protocol::SettingOf(protocol::setting::Volume).Stored.data();
inline constexpr const char* Dynamics =
    protocol::SettingOf(protocol::setting::Dynamics).Stored.data();
inline constexpr const char* UseMicrophone =
    protocol::SettingOf(protocol::setting::Microphone).Stored.data();

// Names the organization and application, which name the settings store (on
// macOS: app.quimble.Quimble), and sets the version. Call once the
// QApplication exists.
void nameApplication();

// The stored value of the setting `id`, by its row: a stored value that is
// not exactly one value of the row's type (a hand-edited "isPaused=maybe", a
// list, a non-finite number) reads as the row's default, never as a guess; a
// number of a clamped row is clamped to its range. Each getter below is one
// of these.
double number(protocol::setting::Id id);
QString text(protocol::setting::Id id);
bool on(protocol::setting::Id id);
// Writes the setting `id` under its row's stored key.
void set(protocol::setting::Id id, const QVariant& value);

double sensitivity();
QString selectedSound();
bool isPaused();
// Clamped to 0..1: a hand-edited 1.5 plays at full volume.
double volume();
bool dynamics();
bool useMicrophone();

void setSensitivity(double value);
void setSelectedSound(const QString& value);
void setIsPaused(bool value);
void setVolume(double value);
void setDynamics(bool value);
void setUseMicrophone(bool value);

// Not a setting: whether the panel already opened by itself at the first
// launch (see platform::showPanelAtFirstLaunch). Empty until it has.
inline constexpr char FirstLaunchPanelShown[] = "firstLaunchPanelShown";
bool firstLaunchPanelShown();
void setFirstLaunchPanelShown();

}  // namespace settings

#endif  // QUIMBLE_APP_STATE_SETTINGS_H_
