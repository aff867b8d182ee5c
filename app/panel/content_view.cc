#include "app/panel/content_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include "app/panel/panel_style.h"
#include "app/panel/plain_button.h"
#include "app/panel/sound_picker.h"
#include "app/panel/status_dot.h"
#include "app/panel/toggle_switch.h"
#include "app/state/menu_bar_view_model.h"
#include "app/state/panel_status.h"
#include "app/state/settings.h"
#include "app/state/sound_library.h"
#include "app/update/updater_service.h"

namespace {

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  widget->setPalette(pal);
}

}  // namespace

ContentView::ContentView(UpdaterService* updaterService, QWidget* parent)
    : QWidget(parent), viewModel_(MenuBarViewModel::shared()), updaterService_(updaterService) {
  setWindowTitle(QStringLiteral("Quimble"));
  setFixedWidth(Width);
  setAcceptDrops(true);  // audio files dropped on the panel are added

  buildLayout();
  refreshControls();
  applyColors();
  // Connected only now, so putting the stored values into the controls above
  // wrote nothing back.
  connectControls();
  // One size for good, set before any window exists: a window that changes
  // its size limits later makes platforms without size hints complain.
  setFixedSize(Width, sizeHint().height());
  iconColor_ = iconColor();
}

ContentView::~ContentView() = default;

QColor ContentView::iconColor() const {
  return palette().color(QPalette::Active, QPalette::WindowText);
}

void ContentView::connectControls() {
  connect(pauseSwitch_, &QAbstractButton::toggled, this, &ContentView::onPausedToggled);
  connect(microphoneSwitch_, &QAbstractButton::toggled, this, &ContentView::onMicrophoneToggled);
  connect(sensitivitySlider_, &QSlider::valueChanged, this, &ContentView::onSliderChanged);
  connect(volumeSlider_, &QSlider::valueChanged, this, &ContentView::onVolumeChanged);
  connect(dynamicsSwitch_, &QAbstractButton::toggled, this, &ContentView::onDynamicsToggled);
  connect(&viewModel_, &MenuBarViewModel::soundLoadFailed, this, &ContentView::onSoundLoadFailed);
  connect(teachButton_, &QAbstractButton::clicked, this, [this] {
    viewModel_.startCalibration();
    refreshCalibration();
  });
  connect(cancelCalibrationButton_, &QAbstractButton::clicked, this, [this] {
    viewModel_.cancelCalibration();
    refreshCalibration();
  });
  connect(forgetButton_, &QAbstractButton::clicked, this, [this] {
    viewModel_.forgetSlapProfile();
    refreshCalibration();
  });
  connect(&viewModel_, &MenuBarViewModel::calibrationChanged, this,
          &ContentView::refreshCalibration);

  refreshUpdateButton();
  connect(updaterService_, &UpdaterService::canCheckForUpdatesChanged, this,
          &ContentView::refreshUpdateButton);
  connect(updaterService_->updaterController(), &UpdaterController::checkingChanged, this,
          &ContentView::refreshUpdateButton);
  connect(updateButton_, &QAbstractButton::clicked, this,
          [this] { updaterService_->updaterController()->checkForUpdates(); });
  // Quitting goes straight to the application: nothing is saved or sent
  // first, and the daemon ends when its input closes with our process.
  connect(quitButton_, &QAbstractButton::clicked, qApp, &QCoreApplication::quit);

  connect(&viewModel_, &MenuBarViewModel::hitCountChanged, this, qOverload<>(&QWidget::update));
  connect(&viewModel_, &MenuBarViewModel::daemonRunningChanged, this, &ContentView::refreshStatus);
  connect(&viewModel_, &MenuBarViewModel::sensorMissingChanged, this, &ContentView::refreshStatus);
  connect(&viewModel_, &MenuBarViewModel::microphoneUnavailableChanged, this,
          &ContentView::refreshStatus);
  connect(&viewModel_, &MenuBarViewModel::soundUnavailableChanged, this,
          &ContentView::refreshStatus);
}

void ContentView::refreshUpdateButton() {
  UpdaterController* controller = updaterService_->updaterController();
  const bool enabled = updaterService_->canCheckForUpdates();
  // A disabled button hands its focus to the next control, which would then
  // take the Space meant for this one; nothing should have it instead.
  if (!enabled && updateButton_->window()->focusWidget() == updateButton_) {
    updateButton_->clearFocus();
  }
  updateButton_->setEnabled(enabled);
  updateButton_->setText(controller->isChecking() ? tr("Checking…") : tr("Update"));
  if (controller->feedUrl().isEmpty()) {
    updateButton_->setToolTip(
        tr("This build has no update feed: it is kept up to date another way, for example by "
           "the system's package manager."));
  } else if (controller->isChecking()) {
    updateButton_->setToolTip(tr("Checking for updates…"));
  } else {
    updateButton_->setToolTip(tr("Check for a newer version of Quimble"));
  }
}

const QStringList& ContentView::availableSounds() { return SoundLibrary::builtInSounds(); }

double ContentView::sensitivityAtStep(int k) { return SensitivityMin + k * SensitivityStep; }

int ContentView::stepFor(double sensitivity) {
  const double k = (sensitivity - SensitivityMin) / SensitivityStep;
  if (!(k > 0)) return 0;  // also NaN
  if (k >= MaxStep) return MaxStep;
  return qRound(k);
}

void ContentView::sendSettings() { viewModel_.syncStoredConfig(); }

void ContentView::setFileChooserForTesting(std::function<QString()> choose) {
  sounds_->setFileChooserForTesting(std::move(choose));
}

void ContentView::setReplaceQuestionForTesting(std::function<bool(const QString&)> ask) {
  sounds_->setReplaceQuestionForTesting(std::move(ask));
}

void ContentView::addSound(const QByteArray& source) { sounds_->add(source); }

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
  if (!SoundPicker::audioFilesIn(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent* event) {
  const QList<QByteArray> paths = SoundPicker::audioFilesIn(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  // Each is added; the last one is selected.
  for (const QByteArray& path : paths) addSound(path);
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system re-showing a window
  // we already showed (un-minimising); only our own show is an appearance.
  if (event->spontaneous()) return;
  refreshControls();
  if (loginSwitch_ != nullptr) {
    const QSignalBlocker blocker(loginSwitch_);
    loginSwitch_->setChecked(loginEnabled_());
  }
  sendSettings();
}

void ContentView::paintEvent(QPaintEvent*) {
  // As a popup the panel has no window frame of its own; a hairline keeps it
  // apart from whatever lies under it.
  if (windowType() != Qt::Popup) return;
  QColor edge = panel_style::primary(palette());
  edge.setAlphaF(0.25f);
  QPainter p(this);
  p.setPen(edge);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ContentView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
      event->type() == QEvent::StyleChange) {
    applyColors();
    const QColor color = iconColor();
    if (color != iconColor_) {
      iconColor_ = color;
      emit iconColorChanged(color);
    }
  }
}

void ContentView::keyPressEvent(QKeyEvent* event) {
  // Escape closes the popup under the icon; the window stays, as the app's
  // only way back to the panel.
  const bool listJustClosed = escapeClosedList_;
  escapeClosedList_ = false;
  if (event->key() == Qt::Key_Escape && listJustClosed) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape && windowType() == Qt::Popup) {
    close();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == soundPicker_ && event->type() == QEvent::Wheel && !soundPicker_->hasFocus()) {
    // Not ours to use: let the wheel go on to whatever holds the picker.
    event->ignore();
    return true;
  }
  if (soundList_ != nullptr && (watched == soundList_ || watched == soundList_->window()) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && soundList_->isVisible()) {
    // One level per Escape: this one closes only the list. The list closes
    // itself on the shortcut check that comes first, and the key press then
    // reaches the panel, which must not close as well.
    escapeClosedList_ = true;
    // Only for the key press of this same key stroke, which follows at once.
    QTimer::singleShot(0, this, [this] { escapeClosedList_ = false; });
    soundPicker_->hidePopup();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ContentView::refreshControls() {
  {
    const QSignalBlocker block(pauseSwitch_);
    pauseSwitch_->setChecked(settings::isPaused());
  }
  sounds_->refresh();
  {
    const QSignalBlocker block(volumeSlider_);
    volumeSlider_->setValue(qRound(settings::volume() * 100));
  }
  {
    const QSignalBlocker block(dynamicsSwitch_);
    dynamicsSwitch_->setChecked(settings::dynamics());
  }
  {
    const QSignalBlocker block(microphoneSwitch_);
    microphoneSwitch_->setChecked(settings::useMicrophone());
  }
  {
    const QSignalBlocker block(sensitivitySlider_);
    sensitivitySlider_->setValue(stepFor(settings::sensitivity()));
  }
  refreshStatus();
  refreshSensitivityText();
  refreshCalibration();
}

void ContentView::refreshCalibration() {
  using C = MenuBarViewModel::Calibration;
  const C calibration = viewModel_.calibration();
  const bool running = calibration == C::listening || calibration == C::tooQuiet;
  QString text;
  switch (calibration) {
    case C::listening:
      text = viewModel_.calibrationSlaps() == 0
                 ? tr("Slap your laptop three times")
                 : tr("Slap %1 of %2 heard").arg(viewModel_.calibrationSlaps()).arg(3);
      break;
    case C::tooQuiet:
      text = tr("Slap a little harder");
      break;
    case C::nothingHeard:
      text = tr("Nothing heard. Try again?");
      break;
    case C::learnt:
    case C::idle:
      // Not a blank band over the button: what teaching is for.
      text = viewModel_.hasSlapProfile() ? tr("Your slap is learnt")
                                         : tr("Helps the microphone know your slaps");
      break;
  }
  calibrationText_->setText(text);
  const bool again = calibration == C::nothingHeard || viewModel_.hasSlapProfile();
  teachButton_->setText(again ? tr("Try again") : tr("Teach Quimble your slap"));
  teachButton_->setVisible(!running);
  // The daemon does not calibrate while detection is paused.
  teachButton_->setEnabled(!settings::isPaused());
  cancelCalibrationButton_->setVisible(running || calibration == C::nothingHeard);
  forgetButton_->setVisible(!running && calibration != C::nothingHeard &&
                            viewModel_.hasSlapProfile());
}

panel_status::Status ContentView::status() const {
  return panel_status::describe({viewModel_.daemonRunning(), settings::isPaused(),
                                 settings::useMicrophone(), viewModel_.sensorMissing(),
                                 viewModel_.microphoneUnavailable(),
                                 viewModel_.soundUnavailable()});
}

void ContentView::refreshStatus() {
  statusText_->setText(status().text);
  applyColors();
}

void ContentView::refreshSensitivityText() {
  sensitivityText_->setText(QString::asprintf("%.1f", settings::sensitivity()));
}

void ContentView::applyColors() {
  if (statusDot_ == nullptr || sensitivityText_ == nullptr) return;  // still being built
  const QPalette& pal = palette();
  QColor dim = panel_style::secondary(pal);
  dim.setAlphaF(dim.alphaF() * 0.5f);
  QColor dot = panel_style::activeGreen();
  QColor text = panel_style::primary(pal);
  switch (status().tone) {
    case panel_status::Tone::Stopped:
      dot = panel_style::stoppedRed();
      break;
    case panel_status::Tone::Warning:
      dot = panel_style::warningOrange();
      break;
    case panel_status::Tone::Paused:
      dot = dim;
      text = panel_style::secondary(pal);
      break;
    case panel_status::Tone::Active:
      break;
  }
  statusDot_->setColor(dot);
  setTextColor(statusText_, text);
  setTextColor(sensitivityText_, panel_style::secondary(pal));
}

void ContentView::onPausedToggled(bool paused) {
  settings::setIsPaused(paused);
  // A calibration does not go on while paused.
  const MenuBarViewModel::Calibration calibration = viewModel_.calibration();
  if (paused && (calibration == MenuBarViewModel::Calibration::listening ||
                 calibration == MenuBarViewModel::Calibration::tooQuiet)) {
    viewModel_.cancelCalibration();
  }
  refreshCalibration();
  refreshStatus();
  sendSettings();
}

void ContentView::onMicrophoneToggled(bool on) {
  settings::setUseMicrophone(on);
  sendSettings();
  refreshStatus();
}

void ContentView::onVolumeChanged(int percent) {
  settings::setVolume(percent / 100.0);
  sendSettings();
}

void ContentView::onDynamicsToggled(bool on) {
  settings::setDynamics(on);
  sendSettings();
}

void ContentView::onSoundLoadFailed(const QString& name) {
  const QString text = tr("Could not play “%1”").arg(name);
  soundNote_->setText(soundNote_->fontMetrics().elidedText(text, Qt::ElideMiddle, 150));
  soundNote_->setToolTip(text);
  soundNote_->show();
}

void ContentView::onSliderChanged(int step) {
  settings::setSensitivity(sensitivityAtStep(step));
  refreshSensitivityText();
  sendSettings();
}
