// ContentView: the menu panel that opens from the menu-bar icon. It shows
// whether detection is active and lets the user pause detection, pick the
// hit sound, set the sensitivity, check for an update and quit.
//
// The picker lists the built-in sounds, then the user's own sounds and packs
// (SoundLibrary, following their folder live), then "Add Sound…", which
// copies a chosen file into the folder and selects it, and "Open Sounds
// Folder". An audio file dropped on the panel is added the same way. A
// stored sound that no longer exists shows, and is sent, as "default", and
// the picker's tooltip says so; the stored choice stays, so the sound
// comes back with its file. When the daemon cannot use the chosen sound the
// status row names it until the next choice.
//
// The settings live only in the settings store: the controls show what
// is stored (or the default while a key is empty), each user change is
// written at once and then sent to the daemon with sendSettings(). Setting
// up or refreshing the controls never writes a key.
//
// The status row says "Active" or "Paused" as stored, and "Detection
// stopped" while no daemon runs (none could be started, or one died and is
// not yet started again). With the microphone switch on it says that the
// panel listens through the microphone, or that no microphone could be
// opened; with no motion sensor and the switch off it says so and points at
// the switch. It has room for two lines, so the panel keeps one size.
//
// The panel has a fixed size. Escape closes one level at a time (an open
// sound list first, then the panel). The mouse wheel changes the sound only
// while the picker has keyboard focus.
//
// Construction takes MenuBarViewModel::shared(), creating it on first use,
// which starts the daemon. The panel does not own `updaterService`, which
// must outlive it. GUI (main) thread only.
#ifndef QUIMBLE_APP_PANEL_CONTENT_VIEW_H_
#define QUIMBLE_APP_PANEL_CONTENT_VIEW_H_

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/state/panel_status.h"
#include "protocol/facts.h"

class MenuBarViewModel;
class UpdaterService;
class QAbstractItemView;
class QComboBox;
class QLabel;
class QSlider;
class PlainButton;
class SoundPicker;
class StatusDot;
class ToggleSwitch;
class QPushButton;

class ContentView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int Width = 250;
  // The slider's range and step, in sample units.
  static constexpr double SensitivityMin = protocol::SensitivityMin;
  static constexpr double SensitivityMax = protocol::SensitivityMax;
  static constexpr double SensitivityStep = protocol::SensitivityStep;

  explicit ContentView(UpdaterService* updaterService, QWidget* parent = nullptr);
  ~ContentView() override;

  // The sound names offered by the picker, in order, shown verbatim.
  static const QStringList& availableSounds();

  // Sends the current settings (stored value, or default when the key is
  // empty) to the daemon through the view model.
  void sendSettings();

  // Copies the audio file at `source` (its path as the file system has it)
  // into the sounds folder, asking before it replaces a sound of the same
  // name, then selects and sends it. The copy runs off the main thread; the
  // sound is selected once it is in.
  void addSound(const QByteArray& source);

  // Stand-ins for the file dialog of "Add Sound…" (returns the chosen path,
  // empty for none) and for the question before replacing a sound.
  void setFileChooserForTesting(std::function<QString()> choose);
  void setReplaceQuestionForTesting(std::function<bool(const QString& name)> ask);

  // The sensitivity the slider delivers at step `k`: counted from the
  // bottom of the range, not rounded to one decimal.
  static double sensitivityAtStep(int k);
  // The slider step nearest to `sensitivity`, clamped to the range.
  static int stepFor(double sensitivity);

  // The colour the menu-bar icon is drawn in where the platform leaves it to
  // us: the palette's window text, as the panel's own text is.
  QColor iconColor() const;

  // Adds a "Start at Login" switch under the settings, for platforms whose
  // icon has no menu to hold it (macOS). `isEnabled` says whether the app
  // starts at login; `setEnabled` changes that and returns false on failure
  // (which it logs). The switch reads `isEnabled` each time the panel shows,
  // as the user may change it in the system's settings, and again after
  // each change, so it shows what is really there. Call once, before the
  // panel is first shown: the panel's size is fixed then.
  void addStartAtLogin(std::function<bool()> isEnabled, std::function<bool(bool)> setEnabled);

 signals:
  void iconColorChanged(const QColor& color);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The slider's last step, at SensitivityMax. Rounded, not truncated: in
  // binary floating point the quotient comes out a hair under the whole
  // number.
  static constexpr int MaxStep =
      static_cast<int>((SensitivityMax - SensitivityMin) / SensitivityStep + 0.5);

  // Lays out the panel's parts (content_view_sections.cc).
  void buildLayout();
  // The panel's parts from top to bottom, each a child of the panel that
  // also sets the member pointers of the controls it holds.
  QWidget* createStatusRow();
  QWidget* createSettingsSection();
  QWidget* createFooter();
  // Wires the controls to the settings, the daemon, the updater and quitting.
  void connectControls();

  // Puts the stored settings into the controls with their signals blocked.
  void refreshControls();
  void refreshStatus();
  // What the status row says now, and its tone.
  panel_status::Status status() const;
  void refreshSensitivityText();
  void refreshUpdateButton();
  void applyColors();

  void onPausedToggled(bool paused);
  void onMicrophoneToggled(bool on);
  void onSliderChanged(int step);
  void onVolumeChanged(int percent);
  void onDynamicsToggled(bool on);
  void onSoundLoadFailed(const QString& name);
  // The calibration row from where the view model's calibration stands.
  void refreshCalibration();

  MenuBarViewModel& viewModel_;
  UpdaterService* const updaterService_;

  StatusDot* statusDot_ = nullptr;
  QLabel* statusText_ = nullptr;
  ToggleSwitch* pauseSwitch_ = nullptr;
  ToggleSwitch* microphoneSwitch_ = nullptr;
  QLabel* calibrationText_ = nullptr;
  QPushButton* teachButton_ = nullptr;  // "Teach Quimble your slap", or "Try again"
  QPushButton* cancelCalibrationButton_ = nullptr;
  QPushButton* forgetButton_ = nullptr;
  QComboBox* soundPicker_ = nullptr;
  QAbstractItemView* soundList_ = nullptr;  // the picker's drop-down list
  QLabel* sensitivityText_ = nullptr;
  QSlider* sensitivitySlider_ = nullptr;
  QSlider* volumeSlider_ = nullptr;
  ToggleSwitch* dynamicsSwitch_ = nullptr;
  QLabel* soundNote_ = nullptr;          // in the status row: a sound the daemon could not use
  std::unique_ptr<SoundPicker> sounds_;  // fills and follows soundPicker_
  PlainButton* updateButton_ = nullptr;
  PlainButton* quitButton_ = nullptr;
  QWidget* settingsSection_ = nullptr;
  ToggleSwitch* loginSwitch_ = nullptr;  // only after addStartAtLogin
  std::function<bool()> loginEnabled_;
  QColor iconColor_;
  // The Escape that closed the sound list is still on its way to the panel.
  bool escapeClosedList_ = false;
};

#endif  // QUIMBLE_APP_PANEL_CONTENT_VIEW_H_
