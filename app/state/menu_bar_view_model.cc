#include "app/state/menu_bar_view_model.h"

#include <QCoreApplication>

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
  const bool microphone = settings::useMicrophone();
  // Turning listening off ends the daemon's attempts; turning it on again
  // starts them afresh, and a failure is reported anew.
  if (!microphone) setMicrophoneUnavailable(false);
  ipcClient_->send(OutboundCommand{
      .cmd = std::string(protocol::cmd::kConfig),
      .sensitivity = sensitivity,
      .sound = sound.toStdString(),
      .paused = paused,
      .volume = settings::volume(),
      .dynamics = settings::dynamics(),
      .microphone = microphone,
  });
}

void MenuBarViewModel::setMicrophoneUnavailable(bool unavailable) {
  if (microphoneUnavailable_ == unavailable) return;
  microphoneUnavailable_ = unavailable;
  emit microphoneUnavailableChanged(unavailable);
}

void MenuBarViewModel::setSoundUnavailable(bool unavailable) {
  if (soundUnavailable_ == unavailable) return;
  soundUnavailable_ = unavailable;
  emit soundUnavailableChanged(unavailable);
}

void MenuBarViewModel::handleEvent(const InboundEvent& event) {
  namespace action = protocol::action;
  const bool isEvent = event.type == protocol::type::kEvent;
  if (isEvent && event.action == action::kPong) {
    consoleLog(QStringLiteral("Ping/Pong test successful."));
  } else if (isEvent && event.action == action::kMicrophoneAvailable) {
    // A later try opened the microphone that was reported unavailable.
    setMicrophoneUnavailable(false);
  } else if (isEvent && event.action == action::kHit) {
    ++hitCount_;
    emit hitCountChanged(hitCount_);
    consoleLog(QStringLiteral("Slap detected by daemon! Hit #%1").arg(hitCount_));
  } else if (event.type == protocol::type::kError) {
    // The daemon always names the error; "unknown" covers a line that did not.
    consoleLog(QStringLiteral("Error: ") +
               QString::fromStdString(event.action.value_or("unknown")));
    if (event.action == action::kSensorNotFound && !sensorMissing_) {
      sensorMissing_ = true;
      emit sensorMissingChanged(true);
    }
    if (event.action == action::kMicrophoneUnavailable) setMicrophoneUnavailable(true);
    if (event.action == action::kAudioInitFailed) setSoundUnavailable(true);
    if (event.action == action::kSoundLoadFailed) {
      emit soundLoadFailed(QString::fromStdString(event.message.value_or("")));
    }
  }
}
