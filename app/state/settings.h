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

#include "protocol/facts.h"

namespace settings {

inline constexpr char kSensitivity[] = "sensitivity";      // double, default below
inline constexpr char kSelectedSound[] = "selectedSound";  // string, default "default"
inline constexpr char kIsPaused[] = "isPaused";            // bool, default false
inline constexpr char kVolume[] = "volume";                // double 0..1, default 1.0
inline constexpr char kDynamics[] = "dynamics";            // bool, default false
inline constexpr char kUseMicrophone[] = "useMicrophone";  // bool, default false

// The defaults are the ones the daemon starts with (protocol/facts.h), so a
// user who never moved a control gets the same behaviour before and after
// the first sync.
inline constexpr double kDefaultSensitivity = protocol::kDefaultSensitivity;
inline constexpr char kDefaultSelectedSound[] = "default";
static_assert(protocol::kDefaultSound == kDefaultSelectedSound);
inline constexpr bool kDefaultIsPaused = protocol::kDefaultPaused;
inline constexpr double kDefaultVolume = protocol::kDefaultVolume;
inline constexpr bool kDefaultDynamics = protocol::kDefaultDynamics;
inline constexpr bool kDefaultUseMicrophone = protocol::kDefaultMicrophone;

// Names the organization and application, which name the settings store (on
// macOS: app.quimble.Quimble), and sets the version. Call once the
// QApplication exists.
void nameApplication();

// A stored value that is not exactly one value of the key's type (a
// hand-edited "isPaused=maybe", a list, a non-finite number) reads as the
// default, never as a guess.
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
inline constexpr char kFirstLaunchPanelShown[] = "firstLaunchPanelShown";
bool firstLaunchPanelShown();
void setFirstLaunchPanelShown();

}  // namespace settings

#endif  // QUIMBLE_APP_STATE_SETTINGS_H_
