// What the panel's status row says, and in which tone its dot and text are
// drawn, for what the daemon and the stored settings say now. A pure
// function, so every combination is tested in one table; the panel maps
// the tone to its palette's colours.
//
// Any thread (the texts are translated with the application's translator,
// which is installed before the panel exists).
#ifndef QUIMBLE_APP_STATE_PANEL_STATUS_H_
#define QUIMBLE_APP_STATE_PANEL_STATUS_H_

#include <QString>

namespace panel_status {

struct Facts {
  bool daemonRunning = true;
  bool paused = false;
  bool useMicrophone = false;
  bool sensorMissing = false;
  bool microphoneUnavailable = false;
  // The daemon could not set up its sound output: hits are still detected,
  // but none makes a sound.
  bool soundUnavailable = false;
};

// Stopped: a red dot. Warning: an orange dot (the way of hearing slaps the
// user chose is not there). Active: a green dot. Paused: a dimmed dot and
// a dimmed text.
enum class Tone { Stopped, Warning, Active, Paused };

struct Status {
  QString text;
  Tone tone = Tone::Active;
};

// "Detection stopped" while no daemon runs. Otherwise what fails the chosen
// way of hearing comes first (no microphone could be opened; no sensor and
// the microphone off, which says where the other way is, paused or not),
// then "Paused", then what is listening. While no sound can play, the text
// says so beside whether detection is active (and the dot is orange unless
// paused).
Status describe(const Facts& facts);

}  // namespace panel_status

#endif  // QUIMBLE_APP_STATE_PANEL_STATUS_H_
