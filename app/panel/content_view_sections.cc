// ContentView's parts, built once by the constructor: the status row, the
// settings section with its controls, the footer, and the optional "Start
// at Login" row. What the controls do is content_view.cc's.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panel/content_view.h"
#include "app/panel/icons.h"
#include "app/panel/panel_style.h"
#include "app/panel/plain_button.h"
#include "app/panel/sound_picker.h"
#include "app/panel/sound_picker_keys.h"
#include "app/panel/status_dot.h"
#include "app/panel/toggle_switch.h"
#include "app/panel/wide_list_combo_box.h"

namespace {

constexpr int StatusFontPx = 11;
constexpr int CaptionFontPx = 10;
constexpr int SettingsFontPx = 13;
constexpr int FooterFontPx = 12;
constexpr int RowSpacing = 8;  // between the items of a row, where no other is given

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
  row->setSpacing(RowSpacing);
  row->addWidget(left, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(right, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

void ContentView::buildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(createStatusRow());
  root->addWidget(new Divider(this));
  root->addWidget(createSettingsSection());
  root->addWidget(new Divider(this));
  root->addWidget(createFooter());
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
  statusText_->setFont(panel_style::sized(font(), StatusFontPx, QFont::Medium));
  // The longer texts take two lines; the room for them is kept, so the
  // panel's size never changes with the status.
  statusText_->setWordWrap(true);
  statusText_->setMinimumHeight(2 * QFontMetrics(statusText_->font()).lineSpacing());
  statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
  statusRow->addWidget(statusText_, 1, Qt::AlignVCenter);
  soundNote_ = new QLabel(status);
  soundNote_->setObjectName(QStringLiteral("soundNote"));
  soundNote_->setFont(panel_style::sized(font(), CaptionFontPx));
  soundNote_->setMaximumWidth(150);
  soundNote_->hide();
  statusRow->addWidget(soundNote_, 0, Qt::AlignVCenter);
  return status;
}

QWidget* ContentView::createSettingsSection() {
  auto* section = new QWidget(this);
  settingsSection_ = section;
  section->setFont(panel_style::sized(font(), SettingsFontPx));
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

  // Teaching Quimble this laptop's slap: what the calibration heard so far,
  // and under it what the user can do now. The text keeps two lines of
  // room, so the panel's size never changes with it.
  auto* calibration = new QVBoxLayout;
  calibration->setSpacing(4);
  calibrationText_ = new QLabel(section);
  calibrationText_->setObjectName(QStringLiteral("calibrationText"));
  calibrationText_->setWordWrap(true);
  calibrationText_->setMinimumHeight(2 * QFontMetrics(calibrationText_->font()).lineSpacing());
  teachButton_ = new QPushButton(tr("Teach Quimble your slap"), section);
  teachButton_->setObjectName(QStringLiteral("teachButton"));
  cancelCalibrationButton_ = new QPushButton(tr("Cancel"), section);
  cancelCalibrationButton_->setObjectName(QStringLiteral("cancelCalibrationButton"));
  forgetButton_ = new QPushButton(tr("Forget"), section);
  forgetButton_->setObjectName(QStringLiteral("forgetButton"));
  auto* calibrationButtons = new QHBoxLayout;
  calibrationButtons->setSpacing(8);
  calibrationButtons->addWidget(teachButton_);
  calibrationButtons->addWidget(cancelCalibrationButton_);
  calibrationButtons->addWidget(forgetButton_);
  calibrationButtons->addStretch(1);
  calibration->addWidget(calibrationText_);
  calibration->addLayout(calibrationButtons);
  sectionColumn->addLayout(calibration);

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
  sensitivityText_->setFont(panel_style::monospaced(CaptionFontPx));
  auto* sensitivityLabel = new QLabel(tr("Sensitivity"), section);
  sensitivityBlock->addLayout(rowLayout(sensitivityLabel, sensitivityText_));
  sensitivitySlider_ = new QSlider(Qt::Horizontal, section);
  // Assistive technology reads the value in sample units, not the step
  // number (see accessibility.h). Set before anything can ask for the
  // slider's accessible interface, which is made once.
  sensitivitySlider_->setProperty("accessibleValueOrigin", SensitivityMin);
  sensitivitySlider_->setProperty("accessibleValueStep", SensitivityStep);
  sensitivitySlider_->setObjectName(QStringLiteral("sensitivitySlider"));
  sensitivitySlider_->setAccessibleName(tr("Sensitivity"));
  sensitivityLabel->setBuddy(sensitivitySlider_);
  sensitivitySlider_->setAttribute(Qt::WA_MacMiniSize);
  // Whole steps of 0.1 from the bottom of the range; the value for a step is
  // computed, so the slider never delivers anything off the grid.
  sensitivitySlider_->setRange(0, MaxStep);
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
  setFixedSize(Width, sizeHint().height());
}

QWidget* ContentView::createFooter() {
  auto* footer = new FooterBar(this);
  footer->setFont(panel_style::sized(font(), FooterFontPx));
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 10, 16, 10);
  footerRow->setSpacing(RowSpacing);
  updateButton_ = new PlainButton(&icons::paintUpdateGlyph, tr("Update"), footer);
  updateButton_->setObjectName(QStringLiteral("updateButton"));
  quitButton_ = new PlainButton(&icons::paintPowerGlyph, tr("Quit"), footer);
  quitButton_->setObjectName(QStringLiteral("quitButton"));
  footerRow->addWidget(updateButton_, 0, Qt::AlignVCenter);
  footerRow->addStretch(1);
  footerRow->addWidget(quitButton_, 0, Qt::AlignVCenter);
  return footer;
}
