#include "app/state/menu_bar_view_model.h"

#include <QCoreApplication>
#include <optional>
#include <type_traits>
#include <variant>

#include "app/daemon_client/ipc_client.h"
#include "app/desktop/console.h"
#include "app/state/settings.h"
#include "app/state/sound_library.h"
#include "app/wire/decimal_text.h"
#include "protocol/facts.h"

MenuBarViewModel& MenuBarViewModel::shared() {
  // Deliberately leaked: the view model lives as long as the process, so the
  // daemon is never told to quit and ends on end of input when the app exits.
  static std::shared_ptr<MenuBarViewModel>* instance =
      new std::shared_ptr<MenuBarViewModel>(create());
  return **instance;
}

std::shared_ptr<MenuBarViewModel> MenuBarViewModel::create() {
  std::shared_ptr<MenuBarViewModel> model(new MenuBarViewModel());
  model->initialize();
  return model;
}

MenuBarViewModel::MenuBarViewModel() : ipcClient_(IpcClient::create()) {}

MenuBarViewModel::~MenuBarViewModel() { ipcClient_->stop(); }

void MenuBarViewModel::initialize() {
  std::weak_ptr<MenuBarViewModel> weak = weak_from_this();
  ipcClient_->onEventReceived = [weak](const InboundEvent& event) {
    std::shared_ptr<MenuBarViewModel> self = weak.lock();
    if (!self) return;
    // Handle it one turn later rather than inside the client's delivery.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, event] { self->handleEvent(event); },
        Qt::QueuedConnection);
  };
  ipcClient_->onRunningChanged = [weak](bool running) {
    std::shared_ptr<MenuBarViewModel> self = weak.lock();
    if (!self) return;
    // A new daemon knows nothing of the user's wishes yet.
    if (running) self->syncStoredConfig();
    // A new daemon looks for the sensor afresh and says again if there is
    // none (the user may have installed the udev rule meanwhile).
    if (running && self->sensorMissing_) {
      self->sensorMissing_ = false;
      emit self->sensorMissingChanged(false);
    }
    if (running) self->setMicrophoneUnavailable(false);
    // A new daemon sets its sound output up afresh, and says if it fails.
    if (running) self->setSoundUnavailable(false);
    emit self->daemonRunningChanged(running);
  };
  ipcClient_->start();
  syncStoredConfig();
}

void MenuBarViewModel::syncStoredConfig() {
  // A stored user sound whose file is gone plays as "default".
  syncConfig(settings::sensitivity(),
             SoundLibrary::shared().effectiveSound(settings::selectedSound()),
             settings::isPaused());
}

bool MenuBarViewModel::daemonRunning() const { return ipcClient_->isRunning(); }

void MenuBarViewModel::syncConfig(double sensitivity, const QString& sound, bool paused) {
  consoleLog(QStringLiteral("Syncing Config -> Sensitivity: %1, Sound: %2, Paused: %3")
                 .arg(QString::fromStdString(decimalText(sensitivity)), sound,
                      paused ? QStringLiteral("true") : QStringLiteral("false")));
  OutboundCommand command{
      .cmd = std::string(protocol::cmd::Config),
      .sensitivity = sensitivity,
      .sound = sound.toStdString(),
      .paused = paused,
  };
  // Every other setting as stored, by its row.
  for (const OutboundField& field : OutboundFields) {
    std::visit(
        [&](auto member) {
          auto& value = command.*member;
          if (value) return;
          using T = std::decay_t<decltype(*value)>;
          if constexpr (std::is_same_v<T, double>) {
            value = settings::number(field.Id);
          } else if constexpr (std::is_same_v<T, bool>) {
            value = settings::on(field.Id);
          } else {
            value = settings::text(field.Id).toStdString();
          }
        },
        field.Member);
  }
  // Turning listening off ends the daemon's attempts; turning it on again
  // starts them afresh, and a failure is reported anew.
  if (!command.microphone.value_or(false)) setMicrophoneUnavailable(false);
  ipcClient_->send(command);
}

void MenuBarViewModel::setMicrophoneUnavailable(bool unavailable) {
  if (microphoneUnavailable_ == unavailable) return;
  microphoneUnavailable_ = unavailable;
  emit microphoneUnavailableChanged(unavailable);
}

bool MenuBarViewModel::hasSlapProfile() const {
  return !settings::text(protocol::setting::SlapProfile).isEmpty();
}

void MenuBarViewModel::setCalibration(Calibration calibration, int slaps) {
  if (calibration_ == calibration && calibrationSlaps_ == slaps) return;
  calibration_ = calibration;
  calibrationSlaps_ = slaps;
  emit calibrationChanged(calibration);
}

void MenuBarViewModel::startCalibration() {
  setCalibration(Calibration::listening, 0);
  ipcClient_->send(OutboundCommand{.cmd = std::string(protocol::cmd::Calibrate)});
}

void MenuBarViewModel::cancelCalibration() {
  setCalibration(Calibration::idle, 0);
  ipcClient_->send(OutboundCommand{.cmd = std::string(protocol::cmd::CancelCalibration)});
}

void MenuBarViewModel::forgetSlapProfile() {
  settings::set(protocol::setting::SlapProfile, QString());
  setCalibration(Calibration::idle, 0);
  syncStoredConfig();
}

void MenuBarViewModel::setSoundUnavailable(bool unavailable) {
  if (soundUnavailable_ == unavailable) return;
  soundUnavailable_ = unavailable;
  emit soundUnavailableChanged(unavailable);
}

void MenuBarViewModel::handleEvent(const InboundEvent& event) {
  namespace known = protocol::event;
  // A pair the daemon sends, its type and action as in the event rows.
  const std::optional<known::Id> id =
      event.action ? protocol::EventOfPair(event.type, *event.action) : std::nullopt;
  if (event.type == protocol::type::Error) {
    // The daemon always names the error; "unknown" covers a line that did not.
    consoleLog(QStringLiteral("Error: ") +
               QString::fromStdString(event.action.value_or("unknown")));
  }
  if (!id) return;
  // What a calibration the user cancelled, or one that ended, still had
  // on its way changes nothing.
  const bool calibrating =
      calibration_ == Calibration::listening || calibration_ == Calibration::tooQuiet;
  switch (*id) {
    case known::CalibrationSlap:
    case known::CalibrationTooQuiet:
    case known::CalibrationNothingHeard:
    case known::CalibrationLearnt:
      if (!calibrating) return;
      break;
    default:
      break;
  }
  switch (*id) {
    case known::Pong:
      consoleLog(QStringLiteral("Ping/Pong test successful."));
      break;
    case known::Hit:
      ++hitCount_;
      emit hitCountChanged(hitCount_);
      consoleLog(QStringLiteral("Slap detected by daemon! Hit #%1").arg(hitCount_));
      break;
    case known::MicrophoneAvailable:
      // A later try opened the microphone that was reported unavailable.
      setMicrophoneUnavailable(false);
      break;
    case known::SensorNotFound:
      if (!sensorMissing_) {
        sensorMissing_ = true;
        emit sensorMissingChanged(true);
      }
      break;
    case known::MicrophoneUnavailable:
      setMicrophoneUnavailable(true);
      break;
    case known::SoundLoadFailed:
      emit soundLoadFailed(QString::fromStdString(event.message.value_or("")));
      break;
    case known::AudioInitFailed:
      // Hits still come, but none is heard.
      setSoundUnavailable(true);
      break;
    case known::CalibrationSlap: {
      // The daemon counts the slaps it took; one more than before if its
      // count is unreadable.
      bool ok = false;
      const int taken = QString::fromStdString(event.message.value_or("")).toInt(&ok);
      setCalibration(Calibration::listening, ok && taken > 0 ? taken : calibrationSlaps_ + 1);
      break;
    }
    case known::CalibrationTooQuiet:
      setCalibration(Calibration::tooQuiet, calibrationSlaps_);
      break;
    case known::CalibrationNothingHeard:
      setCalibration(Calibration::nothingHeard, calibrationSlaps_);
      break;
    case known::CalibrationLearnt:
      // The daemon keeps nothing across runs: the profile lives here and
      // goes with every config from now on.
      if (event.message && !event.message->empty()) {
        settings::set(protocol::setting::SlapProfile, QString::fromStdString(*event.message));
        setCalibration(Calibration::learnt, calibrationSlaps_);
        syncStoredConfig();
      }
      break;
    case known::SensorInitFailed:
    case known::Count:
      break;  // logged above; nothing else changes
  }
}
