#include "app/content_view.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/icons.h"
#include "app/menu_bar_view_model.h"
#include "app/panel_style.h"
#include "app/plain_button.h"
#include "app/settings.h"
#include "app/toggle_switch.h"
#include "app/updater_service.h"

namespace {

constexpr int kMaxStep = 19;  // (kSensitivityMax - kSensitivityMin) / kSensitivityStep
constexpr int kStatusFontPx = 11;
constexpr int kCaptionFontPx = 10;
constexpr int kSettingsFontPx = 13;
constexpr int kFooterFontPx = 12;
constexpr int kRowSpacing = 8;  // between the items of a row, where no other is given

// The round status light. Its colour is kept in the "color" property so it
// can be read back like any other widget state.
class StatusDot : public QWidget {
 public:
  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
  void setColor(const QColor& color) {
    setProperty("color", color);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(property("color").value<QColor>());
    p.drawEllipse(QRectF(rect()));
  }
};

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

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Status row.
  auto* status = new QWidget(this);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(16, 12, 16, 12);
  statusRow->setSpacing(8);
  statusDot_ = new StatusDot(status);
  statusDot_->setObjectName(QStringLiteral("statusDot"));
  statusText_ = new QLabel(status);
  statusText_->setObjectName(QStringLiteral("statusText"));
  statusText_->setFont(panel_style::sized(font(), kStatusFontPx, QFont::Medium));
  statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
  statusRow->addWidget(statusText_, 0, Qt::AlignVCenter);
  statusRow->addStretch(1);
  root->addWidget(status);

  root->addWidget(new Divider(this));

  // Settings section.
  auto* section = new QWidget(this);
  section->setFont(panel_style::sized(font(), kSettingsFontPx));
  auto* sectionColumn = new QVBoxLayout(section);
  sectionColumn->setContentsMargins(16, 14, 16, 14);
  sectionColumn->setSpacing(12);

  pauseSwitch_ = new ToggleSwitch(section);
  pauseSwitch_->setObjectName(QStringLiteral("pauseSwitch"));
  pauseSwitch_->setAccessibleName(tr("Pause sensing"));
  sectionColumn->addLayout(rowLayout(new QLabel(tr("Pause sensing"), section), pauseSwitch_));

  soundPicker_ = new QComboBox(section);
  soundPicker_->setObjectName(QStringLiteral("soundPicker"));
  soundPicker_->setAccessibleName(tr("Sound"));
  soundPicker_->setFixedWidth(140);
  soundPicker_->addItems(availableSounds());
  sectionColumn->addLayout(rowLayout(new QLabel(tr("Sound"), section), soundPicker_));

  auto* sensitivityBlock = new QVBoxLayout;
  sensitivityBlock->setSpacing(6);
  sensitivityText_ = new QLabel(section);
  sensitivityText_->setObjectName(QStringLiteral("sensitivityText"));
  sensitivityText_->setFont(panel_style::monospaced(kCaptionFontPx));
  sensitivityBlock->addLayout(rowLayout(new QLabel(tr("Sensitivity"), section), sensitivityText_));
  sensitivitySlider_ = new QSlider(Qt::Horizontal, section);
  sensitivitySlider_->setObjectName(QStringLiteral("sensitivitySlider"));
  sensitivitySlider_->setAccessibleName(tr("Sensitivity"));
  sensitivitySlider_->setAttribute(Qt::WA_MacMiniSize);
  // Whole steps of 0.1 from the bottom of the range; the value for a step is
  // computed, so the slider never delivers anything off the grid.
  sensitivitySlider_->setRange(0, kMaxStep);
  sensitivitySlider_->setSingleStep(1);
  sensitivitySlider_->setPageStep(1);
  sensitivitySlider_->setTracking(true);
  sensitivityBlock->addWidget(sensitivitySlider_);
  sectionColumn->addLayout(sensitivityBlock);
  root->addWidget(section);

  root->addWidget(new Divider(this));

  // Footer.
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
  root->addWidget(footer);

  refreshControls();
  applyColors();

  // Connected only now, so putting the stored values into the controls above
  // wrote nothing back.
  connect(pauseSwitch_, &QAbstractButton::toggled, this, &ContentView::onPausedToggled);
  connect(soundPicker_, &QComboBox::currentIndexChanged, this, &ContentView::onSoundChanged);
  connect(sensitivitySlider_, &QSlider::valueChanged, this, &ContentView::onSliderChanged);

  updateButton_->setEnabled(updaterService_->canCheckForUpdates());
  connect(updaterService_, &UpdaterService::canCheckForUpdatesChanged, updateButton_,
          &QWidget::setEnabled);
  connect(updateButton_, &QAbstractButton::clicked, this,
          [this] { updaterService_->updaterController()->checkForUpdates(nullptr); });
  // Quitting goes straight to the application: nothing is saved or sent
  // first, and the daemon ends when its input closes with our process.
  connect(quitButton_, &QAbstractButton::clicked, qApp, &QCoreApplication::quit);

  connect(&viewModel_, &MenuBarViewModel::hitCountChanged, this, qOverload<>(&QWidget::update));
  connect(&viewModel_, &MenuBarViewModel::sensorMissingChanged, this, &ContentView::refreshStatus);
}

const QStringList& ContentView::availableSounds() {
  static const QStringList sounds = {QStringLiteral("default"), QStringLiteral("anime-ahhh"),
                                     QStringLiteral("fart"), QStringLiteral("what_da_dog_doing")};
  return sounds;
}

double ContentView::sensitivityAtStep(int k) { return kSensitivityMin + k * kSensitivityStep; }

int ContentView::stepFor(double sensitivity) {
  const double k = (sensitivity - kSensitivityMin) / kSensitivityStep;
  if (!(k > 0)) return 0;  // also NaN
  if (k >= kMaxStep) return kMaxStep;
  return qRound(k);
}

void ContentView::sendSettings() {
  viewModel_.syncConfig(settings::sensitivity(), settings::selectedSound(), settings::isPaused());
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system re-showing a window
  // we already showed (un-minimising); only our own show is an appearance.
  if (event->spontaneous()) return;
  refreshControls();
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
  }
}

void ContentView::refreshControls() {
  {
    const QSignalBlocker block(pauseSwitch_);
    pauseSwitch_->setChecked(settings::isPaused());
  }
  {
    // An unknown stored name selects nothing rather than pretending to be
    // one of ours.
    const QSignalBlocker block(soundPicker_);
    soundPicker_->setCurrentIndex(availableSounds().indexOf(settings::selectedSound()));
  }
  {
    const QSignalBlocker block(sensitivitySlider_);
    sensitivitySlider_->setValue(stepFor(settings::sensitivity()));
  }
  refreshStatus();
  refreshSensitivityText();
}

void ContentView::refreshStatus() {
  // With no sensor nothing is sensed, paused or not: that is what to say.
  if (viewModel_.sensorMissing()) {
    statusText_->setText(tr("No motion sensor found"));
  } else {
    statusText_->setText(settings::isPaused() ? tr("Paused") : tr("Active"));
  }
  applyColors();
}

void ContentView::refreshSensitivityText() {
  sensitivityText_->setText(QString::asprintf("%.1f", settings::sensitivity()));
}

void ContentView::applyColors() {
  if (statusDot_ == nullptr || sensitivityText_ == nullptr) return;  // still being built
  const QPalette& pal = palette();
  const bool paused = settings::isPaused();
  QColor dim = panel_style::secondary(pal);
  dim.setAlphaF(dim.alphaF() * 0.5f);
  if (viewModel_.sensorMissing()) {
    static_cast<StatusDot*>(statusDot_)->setColor(panel_style::warningOrange());
    setTextColor(statusText_, panel_style::primary(pal));
  } else {
    static_cast<StatusDot*>(statusDot_)->setColor(paused ? dim : panel_style::activeGreen());
    setTextColor(statusText_, paused ? panel_style::secondary(pal) : panel_style::primary(pal));
  }
  setTextColor(sensitivityText_, panel_style::secondary(pal));
}

void ContentView::onPausedToggled(bool paused) {
  settings::setIsPaused(paused);
  refreshStatus();
  sendSettings();
}

void ContentView::onSoundChanged(int index) {
  if (index < 0 || index >= availableSounds().size()) return;
  settings::setSelectedSound(availableSounds().at(index));
  sendSettings();
}

void ContentView::onSliderChanged(int step) {
  settings::setSensitivity(sensitivityAtStep(step));
  refreshSensitivityText();
  sendSettings();
}
