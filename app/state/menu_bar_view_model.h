// MenuBarViewModel: the state shared between the daemon client and the panel.
//
// One shared instance per process, created on the first call of shared() and
// never destroyed while the application runs. Creating it creates the
// IpcClient, installs the event callback, starts the daemon and sends the
// stored settings as one "config" command. It counts hit events (hitCount,
// observable) and logs pong and error events. It also follows whether a
// daemon runs (daemonRunning, observable): when the client has started a
// dead daemon again, the stored settings are sent to the new one.
//
// Main thread only: creation, syncConfig, handleEvent and every change of
// hitCount. Events reach handleEvent one turn of the main event queue after
// the client delivered them, in the order the daemon wrote them.
#ifndef QUIMBLE_APP_STATE_MENU_BAR_VIEW_MODEL_H_
#define QUIMBLE_APP_STATE_MENU_BAR_VIEW_MODEL_H_

#include <QObject>
#include <QString>
#include <memory>

#include "app/wire/inbound_event.h"

class IpcClient;

class MenuBarViewModel : public QObject, public std::enable_shared_from_this<MenuBarViewModel> {
  Q_OBJECT
  Q_PROPERTY(qint64 hitCount READ hitCount NOTIFY hitCountChanged)
  Q_PROPERTY(bool daemonRunning READ daemonRunning NOTIFY daemonRunningChanged)
  Q_PROPERTY(bool sensorMissing READ sensorMissing NOTIFY sensorMissingChanged)
  Q_PROPERTY(
      bool microphoneUnavailable READ microphoneUnavailable NOTIFY microphoneUnavailableChanged)
  Q_PROPERTY(bool soundUnavailable READ soundUnavailable NOTIFY soundUnavailableChanged)
  Q_PROPERTY(Calibration calibration READ calibration NOTIFY calibrationChanged)

 public:
  // Where teaching the daemon this laptop's slap stands: idle (never
  // started, cancelled or forgotten), listening for slaps (with
  // calibrationSlaps taken so far, and tooQuiet after a slap too faint),
  // ended with nothing heard, or learnt.
  enum class Calibration { idle, listening, tooQuiet, nothingHeard, learnt };
  Q_ENUM(Calibration)

  // The process's one instance, created on the first call (which starts the
  // daemon). Never destroyed while the application runs.
  static MenuBarViewModel& shared();

  // A separate instance with its own daemon, for tests. Destroying it stops
  // its daemon.
  static std::shared_ptr<MenuBarViewModel> create();

  ~MenuBarViewModel() override;

  // Hit events received since creation; only grows.
  qint64 hitCount() const { return hitCount_; }

  // Whether a daemon runs now: false when none could be started, and from
  // a daemon's unexpected exit until the client has started it again.
  bool daemonRunning() const;
  // True once the daemon reported that it found no motion sensor to read
  // (the "sensor_not_found" error event), until a new daemon starts.
  bool sensorMissing() const { return sensorMissing_; }
  // True once the daemon reported that it could not open the microphone or
  // lost it for good (the "microphone_unavailable" error event), until a
  // "config" turns listening off, the daemon says a later try opened it
  // ("microphone_available"), or a new daemon starts.
  bool microphoneUnavailable() const { return microphoneUnavailable_; }
  // True once the daemon reported that it could not set up its sound
  // output (the "audio_init_failed" error event), until a new daemon starts:
  // hits still come, but none is heard.
  bool soundUnavailable() const { return soundUnavailable_; }

  Calibration calibration() const { return calibration_; }
  // Slaps the running calibration has taken (0 to 3).
  int calibrationSlaps() const { return calibrationSlaps_; }
  // Whether a learnt profile is stored (and sent with every "config").
  bool hasSlapProfile() const;

  // Sends "calibrate": the daemon listens for three slaps anew.
  void startCalibration();
  // Sends "cancel_calibration"; back to idle.
  void cancelCalibration();
  // Clears the stored profile and sends the config without it.
  void forgetSlapProfile();

  // Logs "Syncing Config -> Sensitivity: <x>, Sound: <name>, Paused: <b>"
  // and sends one "config" command with all three values, unchanged, and
  // every other setting row's stored value (volume, dynamics, "useMicrophone"
  // as "microphone", ...). The number is written as its shortest round-trip
  // decimal with at least one digit after the point ("0.5", "2.0"; see
  // decimalText for the rest).
  void syncConfig(double sensitivity, const QString& sound, bool paused);
  // syncConfig with the stored settings; a stored sound that no longer
  // exists is sent as "default".
  void syncStoredConfig();

  // pong → "Ping/Pong test successful."; hit → hitCount + 1, then
  // "Slap detected by daemon! Hit #<n>"; type "error" → "Error: <action>"
  // (any action); the pairs are the event rows of protocol/facts.h;
  // for "audio_init_failed" soundUnavailable turns true, for
  // "sensor_not_found" sensorMissing turns true and for
  // "microphone_unavailable" microphoneUnavailable does, and
  // "microphone_available" turns it false again; for
  // "sound_load_failed" soundLoadFailed is emitted with the sound's name;
  // the calibration events move calibration (a slap's count, too quiet,
  // nothing heard), and "calibration_learnt" stores its profile and sends
  // the config with it;
  // anything else is ignored without a line.
  void handleEvent(const InboundEvent& event);

  // The daemon client this view model owns.
  const std::shared_ptr<IpcClient>& ipcClient() const { return ipcClient_; }

 signals:
  void hitCountChanged(qint64 hitCount);
  void daemonRunningChanged(bool running);
  void sensorMissingChanged(bool sensorMissing);
  void microphoneUnavailableChanged(bool unavailable);
  void soundUnavailableChanged(bool unavailable);
  // The daemon could not use the user sound `name`; it keeps the previous one.
  void soundLoadFailed(const QString& name);
  void calibrationChanged(Calibration calibration);

 private:
  MenuBarViewModel();
  void initialize();
  void setMicrophoneUnavailable(bool unavailable);
  void setSoundUnavailable(bool unavailable);
  void setCalibration(Calibration calibration, int slaps);

  qint64 hitCount_ = 0;
  bool sensorMissing_ = false;
  bool microphoneUnavailable_ = false;
  bool soundUnavailable_ = false;
  Calibration calibration_ = Calibration::idle;
  int calibrationSlaps_ = 0;
  std::shared_ptr<IpcClient> ipcClient_;
};

#endif  // QUIMBLE_APP_STATE_MENU_BAR_VIEW_MODEL_H_
