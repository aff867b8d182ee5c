#include "app/panel/content_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "app/panel/icons.h"
#include "app/panel/panel_style.h"
#include "app/panel/plain_button.h"
#include "app/panel/sound_picker.h"
#include "app/panel/sound_picker_keys.h"
#include "app/panel/status_dot.h"
#include "app/panel/toggle_switch.h"
#include "app/panel/wide_list_combo_box.h"
#include "app/state/menu_bar_view_model.h"
#include "app/state/panel_status.h"
#include "app/state/settings.h"
#include "app/state/sound_library.h"
#include "app/update/updater_service.h"

namespace {

// The slider's last step, at kSensitivityMax. Rounded, not truncated: in
// binary floating point the quotient comes out a hair under the whole number.
constexpr int kMaxStep = static_cast<int>(
    (ContentView::kSensitivityMax - ContentView::kSensitivityMin) / ContentView::kSensitivityStep +
    0.5);
constexpr int kStatusFontPx = 11;
constexpr int kCaptionFontPx = 10;
constexpr int kSettingsFontPx = 13;
constexpr int kFooterFontPx = 12;
constexpr int kRowSpacing = 8;  // between the items of a row, where no other is given

// A hairline across the panel.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor line = panel_style::primary(palette());
    line.setAlphaF(0.12f);
    QPainter(this).fillRect(rect(), line);
  }
};

// The footer's strip: the control background, lightly, under the whole row.
class FooterBar : public QWidget {
 public:
  explicit FooterBar(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), panel_style::controlBackground(palette(), 0.3));
  }
};

QHBoxLayout* rowLayout(QWidget* left, QWidget* right) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kRowSpacing);
  row->addWidget(left, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(right, 0, Qt::AlignVCenter);
  return row;
}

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
  setFixedWidth(kWidth);
  setAcceptDrops(true);  // audio files dropped on the panel are added

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(createStatusRow());
  root->addWidget(new Divider(this));
  root->addWidget(createSettingsSection());
  root->addWidget(new Divider(this));
  root->addWidget(createFooter());

  refreshControls();
  applyColors();
  // Connected only now, so putting the stored values into the controls above
  // wrote nothing back.
  connectControls();
  // One size for good, set before any window exists: a window that changes
  // its size limits later makes platforms without size hints complain.
  setFixedSize(kWidth, sizeHint().height());
  iconColor_ = iconColor();
}

ContentView::~ContentView() = default;

QColor ContentView::iconColor() const {
  return palette().color(QPalette::Active, QPalette::WindowText);
}

QWidget* ContentView::createStatusRow() {
  auto* status = new QWidget(this);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(16, 12, 16, 12);
  statusRow->setSpacing(8);
  statusDot_ = new StatusDot(status);
  statusDot_->setObjectName(QStringLiteral("statusDot"));
  statusText_ = new QLabel(status);
  statusText_->setObjectName(QStringLiteral("statusText"));
  statusText_->setFont(panel_style::sized(font(), kStatusFontPx, QFont::Medium));
  // The longer texts take two lines; the room for them is kept, so the
  // panel's size never changes with the status.
  statusText_->setWordWrap(true);
  statusText_->setMinimumHeight(2 * QFontMetrics(statusText_->font()).lineSpacing());
  statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
  statusRow->addWidget(statusText_, 1, Qt::AlignVCenter);
  soundNote_ = new QLabel(status);
  soundNote_->setObjectName(QStringLiteral("soundNote"));
  soundNote_->setFont(panel_style::sized(font(), kCaptionFontPx));
  soundNote_->setMaximumWidth(150);
  soundNote_->hide();
  statusRow->addWidget(soundNote_, 0, Qt::AlignVCenter);
  return status;
}

QWidget* ContentView::createSettingsSection() {
  auto* section = new QWidget(this);
  settingsSection_ = section;
  section->setFont(panel_style::sized(font(), kSettingsFontPx));
  auto* sectionColumn = new QVBoxLayout(section);
  sectionColumn->setContentsMargins(16, 14, 16, 14);
  sectionColumn->setSpacing(12);

  // Each label is linked to its control (QLabel's buddy), which assistive
  // technology reports as the control's label.
  auto* pauseLabel = new QLabel(tr("Pause sensing"), section);
  pauseSwitch_ = new ToggleSwitch(section);
  pauseSwitch_->setObjectName(QStringLiteral("pauseSwitch"));
  pauseSwitch_->setAccessibleName(tr("Pause sensing"));
  pauseLabel->setBuddy(pauseSwitch_);
  sectionColumn->addLayout(rowLayout(pauseLabel, pauseSwitch_));

  auto* microphoneLabel = new QLabel(tr("Listen with microphone"), section);
  microphoneSwitch_ = new ToggleSwitch(section);
  microphoneSwitch_->setObjectName(QStringLiteral("microphoneSwitch"));
  microphoneSwitch_->setAccessibleName(tr("Listen with microphone"));
  const QString privacy =
      tr("Hears slaps through the microphone. Sound is analysed on this computer and never "
         "recorded.");
  microphoneSwitch_->setToolTip(privacy);
  microphoneSwitch_->setAccessibleDescription(privacy);
  microphoneLabel->setToolTip(privacy);
  microphoneLabel->setBuddy(microphoneSwitch_);
  sectionColumn->addLayout(rowLayout(microphoneLabel, microphoneSwitch_));

  auto* soundLabel = new QLabel(tr("Sound"), section);
  soundPicker_ = new WideListComboBox(section);
  soundPicker_->setObjectName(QStringLiteral("soundPicker"));
  soundPicker_->setAccessibleName(tr("Sound"));
  soundPicker_->setFixedWidth(140);
  // Scrolling the panel past the picker must not change the sound.
  soundPicker_->setFocusPolicy(Qt::StrongFocus);
  // The closed picker shortens a long name; its open list shows each whole.
  soundList_ = soundPicker_->view();
  soundList_->setTextElideMode(Qt::ElideRight);
  soundList_->installEventFilter(this);
  soundList_->window()->installEventFilter(this);
  soundPicker_->installEventFilter(this);
  new SoundPickerKeys(soundPicker_);
  sounds_ = std::make_unique<SoundPicker>(
      soundPicker_,
      [this] {
        soundNote_->hide();
        sendSettings();
      },
      [this] { sendSettings(); });
  soundLabel->setBuddy(soundPicker_);
  sectionColumn->addLayout(rowLayout(soundLabel, soundPicker_));

  auto* sensitivityBlock = new QVBoxLayout;
  sensitivityBlock->setSpacing(6);
  sensitivityText_ = new QLabel(section);
  sensitivityText_->setObjectName(QStringLiteral("sensitivityText"));
  sensitivityText_->setFont(panel_style::monospaced(kCaptionFontPx));
  auto* sensitivityLabel = new QLabel(tr("Sensitivity"), section);
  sensitivityBlock->addLayout(rowLayout(sensitivityLabel, sensitivityText_));
  sensitivitySlider_ = new QSlider(Qt::Horizontal, section);
  // Assistive technology reads the value in sample units, not the step
  // number (see accessibility.h). Set before anything can ask for the
  // slider's accessible interface, which is made once.
  sensitivitySlider_->setProperty("accessibleValueOrigin", kSensitivityMin);
  sensitivitySlider_->setProperty("accessibleValueStep", kSensitivityStep);
  sensitivitySlider_->setObjectName(QStringLiteral("sensitivitySlider"));
  sensitivitySlider_->setAccessibleName(tr("Sensitivity"));
  sensitivityLabel->setBuddy(sensitivitySlider_);
  sensitivitySlider_->setAttribute(Qt::WA_MacMiniSize);
  // Whole steps of 0.1 from the bottom of the range; the value for a step is
  // computed, so the slider never delivers anything off the grid.
  sensitivitySlider_->setRange(0, kMaxStep);
  sensitivitySlider_->setSingleStep(1);
  sensitivitySlider_->setPageStep(1);
  sensitivitySlider_->setTracking(true);
  sensitivityBlock->addWidget(sensitivitySlider_);
  sectionColumn->addLayout(sensitivityBlock);

  auto* volumeLabel = new QLabel(tr("Volume"), section);
  volumeSlider_ = new QSlider(Qt::Horizontal, section);
  volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
  volumeSlider_->setAccessibleName(tr("Volume"));
  volumeSlider_->setAttribute(Qt::WA_MacMiniSize);
  volumeSlider_->setRange(0, 100);  // percent
  volumeSlider_->setSingleStep(5);
  volumeSlider_->setPageStep(10);
  volumeSlider_->setFixedWidth(140);
  volumeLabel->setBuddy(volumeSlider_);
  sectionColumn->addLayout(rowLayout(volumeLabel, volumeSlider_));

  auto* dynamicsLabel = new QLabel(tr("Louder for harder slaps"), section);
  dynamicsSwitch_ = new ToggleSwitch(section);
  dynamicsSwitch_->setObjectName(QStringLiteral("dynamicsSwitch"));
  dynamicsSwitch_->setAccessibleName(tr("Louder for harder slaps"));
  dynamicsLabel->setBuddy(dynamicsSwitch_);
  sectionColumn->addLayout(rowLayout(dynamicsLabel, dynamicsSwitch_));
  return section;
}

void ContentView::addStartAtLogin(std::function<bool()> isEnabled,
                                  std::function<bool(bool)> setEnabled) {
  if (loginSwitch_ != nullptr) return;
  loginEnabled_ = std::move(isEnabled);
  auto* label = new QLabel(tr("Start at Login"), settingsSection_);
  loginSwitch_ = new ToggleSwitch(settingsSection_);
  loginSwitch_->setObjectName(QStringLiteral("startAtLogin"));
  loginSwitch_->setAccessibleName(tr("Start at Login"));
  label->setBuddy(loginSwitch_);
  loginSwitch_->setChecked(loginEnabled_());
  static_cast<QVBoxLayout*>(settingsSection_->layout())->addLayout(rowLayout(label, loginSwitch_));
  connect(loginSwitch_, &QAbstractButton::toggled, this, [this, setEnabled](bool on) {
    (void)setEnabled(on);
    const QSignalBlocker blocker(loginSwitch_);
    loginSwitch_->setChecked(loginEnabled_());
  });
  // The layouts keep the section's old size until told the row is there.
  settingsSection_->layout()->invalidate();
  settingsSection_->updateGeometry();
  setFixedSize(kWidth, sizeHint().height());
}

QWidget* ContentView::createFooter() {
  auto* footer = new FooterBar(this);
  footer->setFont(panel_style::sized(font(), kFooterFontPx));
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 10, 16, 10);
  footerRow->setSpacing(kRowSpacing);
  updateButton_ = new PlainButton(&icons::paintUpdateGlyph, tr("Update"), footer);
  updateButton_->setObjectName(QStringLiteral("updateButton"));
  quitButton_ = new PlainButton(&icons::paintPowerGlyph, tr("Quit"), footer);
  quitButton_->setObjectName(QStringLiteral("quitButton"));
  footerRow->addWidget(updateButton_, 0, Qt::AlignVCenter);
  footerRow->addStretch(1);
  footerRow->addWidget(quitButton_, 0, Qt::AlignVCenter);
  return footer;
}

void ContentView::connectControls() {
  connect(pauseSwitch_, &QAbstractButton::toggled, this, &ContentView::onPausedToggled);
  connect(microphoneSwitch_, &QAbstractButton::toggled, this, &ContentView::onMicrophoneToggled);
  connect(sensitivitySlider_, &QSlider::valueChanged, this, &ContentView::onSliderChanged);
  connect(volumeSlider_, &QSlider::valueChanged, this, &ContentView::onVolumeChanged);
  connect(dynamicsSwitch_, &QAbstractButton::toggled, this, &ContentView::onDynamicsToggled);
  connect(&viewModel_, &MenuBarViewModel::soundLoadFailed, this, &ContentView::onSoundLoadFailed);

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

double ContentView::sensitivityAtStep(int k) { return kSensitivityMin + k * kSensitivityStep; }

int ContentView::stepFor(double sensitivity) {
  const double k = (sensitivity - kSensitivityMin) / kSensitivityStep;
  if (!(k > 0)) return 0;  // also NaN
  if (k >= kMaxStep) return kMaxStep;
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
}

panel_status::Status ContentView::status() const {
  return panel_status::describe({viewModel_.daemonRunning(), settings::isPaused(),
                                 settings::useMicrophone(), viewModel_.sensorMissing(),
                                 viewModel_.microphoneUnavailable()});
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
    case panel_status::Tone::kStopped:
      dot = panel_style::stoppedRed();
      break;
    case panel_status::Tone::kWarning:
      dot = panel_style::warningOrange();
      break;
    case panel_status::Tone::kPaused:
      dot = dim;
      text = panel_style::secondary(pal);
      break;
    case panel_status::Tone::kActive:
      break;
  }
  statusDot_->setColor(dot);
  setTextColor(statusText_, text);
  setTextColor(sensitivityText_, panel_style::secondary(pal));
}

void ContentView::onPausedToggled(bool paused) {
  settings::setIsPaused(paused);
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
