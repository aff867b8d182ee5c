// The menu panel against the real view model and the fake daemon: what the
// controls show for the stored settings, what each user change stores, and
// the "config" commands that reach the daemon's standard input. The sound
// picker's tests, the status row's and the footer's are in files of their
// own.
#include "app/panel/content_view_test.h"

using namespace content_view_test;
using testing_support::readLines;
using testing_support::waitUntil;

namespace content_view_test {

// QCOMPARE prints a mismatch through this. Seventeen significant digits make neighbouring doubles
// such as 0.7 and 0.7000000000000001 print differently. The string is allocated by
// QTest::toString, and QCOMPARE frees it.
char* toString(const Config& c) {
  return QTest::toString(QStringLiteral("{%1, %2, %3, microphone %4, volume %5, dynamics %6}")
                             .arg(QString::number(c.sensitivity, 'g', 17), c.sound,
                                  c.paused ? QStringLiteral("true") : QStringLiteral("false"),
                                  c.microphone ? QStringLiteral("on") : QStringLiteral("off"),
                                  QString::number(c.volume, 'g', 17),
                                  c.dynamics ? QStringLiteral("true") : QStringLiteral("false")));
}

// Puts a file under the library's folder, making the subfolders that rel names. The content is
// four bytes, enough for a file to list but not to play. SoundLibrary::refresh() is not called
// here.
void putSound(const QString& rel) {
  const QString path = SoundLibrary::folder() + "/" + rel;
  QDir().mkpath(QFileInfo(path).path());
  testing_support::writeFile(path, "RIFF");
}

QStringList pickerItems(QComboBox* picker) {
  QStringList items;
  for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
  return items;
}

namespace {

// Gives nullopt for any line that isn't a "config" command; text that isn't JSON parses to an
// empty object and ends the same way. A key absent from a config reads as 0, "" or false, so a
// dropped volume would show up as 0 in the comparison.
std::optional<Config> parseConfig(const QString& line) {
  const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
  if (o.value("cmd").toString() != QLatin1String("config")) return std::nullopt;
  return Config{o.value("sensitivity").toDouble(), o.value("sound").toString(),
                o.value("paused").toBool(),        o.value("microphone").toBool(),
                o.value("volume").toDouble(),      o.value("dynamics").toBool()};
}

}  // namespace
}  // namespace content_view_test

// The order matters: the identity comes before the first QSettings, and the record's path and the
// fake daemon are in place before the shared view model is first asked for, since that brings the
// daemon with it.
void ContentViewTest::initTestCase() {
  QVERIFY(dir_.isValid());
  testing_support::useTestIdentity(dir_.filePath("settings"));
  QSettings().clear();

  record_ = dir_.filePath("stdin.record");
  // Held by the test object, not this function, so that a daemon started again later still finds
  // the variable and records to the same file.
  recordEnv_ = std::make_unique<testing_support::ScopedEnv>("FAKE_DAEMON_RECORD", record_.toUtf8());
  fakeDaemon_ = std::make_unique<testing_support::UseFakeDaemon>();
  updater_ = std::make_unique<UpdaterService>();
  // The one shared view model, and with it the daemon, for all the tests.
  MenuBarViewModel::shared();
  QVERIFY(waitUntil([&] { return readLines(record_).contains("<start>"); }));
  // Moves seen_ past whatever was sent during startup, so the first test doesn't count it as its
  // own.
  newConfigs();
}

// Settings start empty for each test, but the shared view model is not rebuilt. What it was told
// through handleEvent, such as a missing sensor, can carry over into the tests that follow.
void ContentViewTest::init() {
  QSettings().clear();
  QSettings().sync();
  newConfigs();
}

// Empties the sounds folder and leaves it existing, then refreshes the shared library last, so
// that it doesn't go on listing files that are gone.
void ContentViewTest::cleanup() {
  QSettings().clear();
  QDir(SoundLibrary::folder()).removeRecursively();
  QDir().mkpath(SoundLibrary::folder());
  SoundLibrary::shared().refresh();
}

// Returns the configs sent since the previous call, in order and with duplicates kept. It sends
// one more config whose sound is a fresh marker and waits for that to be recorded; input is read
// in order, so everything sent earlier is then in the record too. This also lets a test prove that
// nothing was sent, without waiting for a timeout.
QList<Config> ContentViewTest::newConfigs() {
  const QString marker = QStringLiteral("marker-%1").arg(++markers_);
  MenuBarViewModel::shared().syncConfig(-1, marker, false);
  QStringList lines;
  const bool arrived = waitUntil([&] {
    lines = readLines(record_);
    // The size check comes first: it keeps last() off an empty list and ignores lines that an
    // earlier call has already consumed.
    return lines.size() > seen_ && lines.last().contains(marker);
  });
  // Without the marker there is no telling which configs are missing, and seen_ would be wrong for
  // later tests, so the whole run ends here.
  if (!arrived) qFatal("the fake daemon never recorded %s", qPrintable(marker));
  QList<Config> configs;
  // Stops before the last line, which is the marker. With seen_ at 5 and two configs sent, the
  // record has 8 lines: 5 and 6 are returned, 7 is the marker, and seen_ becomes 8.
  for (qsizetype i = seen_; i < lines.size() - 1; ++i) {
    if (auto c = parseConfig(lines[i])) configs.append(*c);
  }
  seen_ = lines.size();
  return configs;
}

void ContentViewTest::emptySettingsShowDefaultsAndEachAppearanceSendsOnce() {
  ContentView view(updater_.get());
  QCOMPARE(newConfigs(), QList<Config>{});  // construction alone sends nothing

  QCOMPARE(find<QLabel>(view, "statusText")->text(), QStringLiteral("Active"));
  QCOMPARE(find<QWidget>(view, "statusDot")->property("color").value<QColor>(),
           panel_style::activeGreen());
  QVERIFY(!find<ToggleSwitch>(view, "pauseSwitch")->isChecked());
  QCOMPARE(find<QComboBox>(view, "soundPicker")->currentText(), QStringLiteral("default"));
  // The slider holds a step number, not a sensitivity: step 4 stands for 0.1 + 4 * 0.1 = 0.5.
  QCOMPARE(ContentView::sensitivityAtStep(find<QSlider>(view, "sensitivitySlider")->value()), 0.5);
  QCOMPARE(find<QLabel>(view, "sensitivityText")->text(), QStringLiteral("0.5"));
  QCOMPARE(view.width(), 250);

  const Config defaults{0.5, "default", false};
  view.show();
  QCOMPARE(newConfigs(), QList<Config>{defaults});
  view.hide();
  view.show();
  // Exactly one config for the hide and the show together, so hiding sends nothing.
  QCOMPARE(newConfigs(), QList<Config>{defaults});

  // Showing the defaults wrote none of them.
  QSettings store;
  for (const char* key : {settings::Sensitivity, settings::SelectedSound, settings::IsPaused}) {
    QVERIFY2(!store.contains(key), key);
  }
}

// Where the icon has no menu (macOS) the panel holds "Start at Login". The
// switch is the system's, not a setting: it shows what the system says after
// each change, a refused one included, and again at each appearance.
void ContentViewTest::startAtLoginSwitchShowsWhatIsReallyThere() {
  // Without addStartAtLogin there is no such row. This panel also serves as the height to compare
  // with below.
  ContentView plain(updater_.get());
  QVERIFY(plain.findChild<ToggleSwitch*>(QStringLiteral("startAtLogin")) == nullptr);

  // These two stand in for the system: what it has registered, and whether it turns a change down.
  // The lambdas hold them by reference, so they are declared before the view and outlive it.
  bool registered = false;
  bool refuse = false;
  ContentView view(updater_.get());
  view.addStartAtLogin([&] { return registered; },
                       [&](bool on) {
                         if (refuse) return false;
                         registered = on;
                         return true;
                       });
  QVERIFY(view.height() > plain.height());
  // The panel's height is fixed, so adding the row has to set it anew; equal bounds show that it
  // is still fixed afterwards.
  QCOMPARE(view.minimumHeight(), view.maximumHeight());
  view.show();
  newConfigs();
  auto* toggle = find<ToggleSwitch>(view, "startAtLogin");
  QCOMPARE(toggle->accessibleName(), QStringLiteral("Start at Login"));
  QVERIFY(!toggle->isChecked());

  QTest::mouseClick(toggle, Qt::LeftButton);
  QVERIFY(registered);
  QVERIFY(toggle->isChecked());
  refuse = true;
  // The click flips the switch to off and the setter returns false. The panel then asks the
  // getter, which still says true, and puts the switch back on with its signals blocked, so the
  // setter isn't called a second time.
  QTest::mouseClick(toggle, Qt::LeftButton);
  QVERIFY(registered);
  QVERIFY(toggle->isChecked());
  QVERIFY(newConfigs().isEmpty());
  QVERIFY(settings::firstLaunchPanelShown() == false && QSettings().allKeys().isEmpty());

  // Turned off in the system's settings while the panel was closed.
  view.hide();
  registered = false;
  view.show();
  QVERIFY(!toggle->isChecked());
}

void ContentViewTest::pauseSwitchStoresAndSends() {
  // Values other than the defaults, so the configs below show that pausing sends the other stored
  // settings along unchanged.
  settings::setSensitivity(1.2);
  settings::setSelectedSound("fart");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* toggle = find<ToggleSwitch>(view, "pauseSwitch");
  auto* status = find<QLabel>(view, "statusText");
  auto* dot = find<QWidget>(view, "statusDot");

  QTest::mouseClick(toggle, Qt::LeftButton);
  QCOMPARE(QSettings().value(settings::IsPaused).toBool(), true);
  QCOMPARE(status->text(), QStringLiteral("Paused"));
  const QColor dimmed = dot->property("color").value<QColor>();
  QVERIFY(dimmed != panel_style::activeGreen());
  QVERIFY(dimmed.alphaF() < 0.5f);
  QCOMPARE(status->palette().color(QPalette::WindowText), panel_style::secondary(view.palette()));
  QCOMPARE(newConfigs(), (QList<Config>{{1.2, "fart", true}}));

  QTest::mouseClick(toggle, Qt::LeftButton);
  // Resuming stores an explicit false; it doesn't remove the key.
  QVERIFY(QSettings().contains(settings::IsPaused));
  QCOMPARE(QSettings().value(settings::IsPaused).toBool(), false);
  QCOMPARE(status->text(), QStringLiteral("Active"));
  QCOMPARE(dot->property("color").value<QColor>(), panel_style::activeGreen());
  QCOMPARE(status->palette().color(QPalette::WindowText), panel_style::primary(view.palette()));
  QCOMPARE(newConfigs(), (QList<Config>{{1.2, "fart", false}}));
}

void ContentViewTest::sliderDragSendsEveryStepUnrounded() {
  settings::setSelectedSound("anime-ahhh");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* slider = find<QSlider>(view, "sensitivitySlider");

  // A slow drag from 0.5 to 0.8: each position the slider reports is sent
  // on its own, as the step arithmetic gives it.
  slider->setSliderDown(true);
  // With tracking on, each move of a held slider changes its value at once. Without tracking only
  // the release would, and one config would arrive in place of three.
  for (int i = 1; i <= 3; ++i) slider->setSliderPosition(slider->sliderPosition() + 1);
  slider->setSliderDown(false);

  // Steps 5, 6 and 7, each computed as 0.1 + step * 0.1. In doubles step 6 comes to
  // 0.7000000000000001, and it is expected in that form.
  QCOMPARE(newConfigs(), (QList<Config>{{0.6, "anime-ahhh", false},
                                        {0.7000000000000001, "anime-ahhh", false},
                                        {0.8, "anime-ahhh", false}}));
  QCOMPARE(QSettings().value(settings::Sensitivity).toDouble(), 0.8);
  QCOMPARE(find<QLabel>(view, "sensitivityText")->text(), QStringLiteral("0.8"));
}

void ContentViewTest::sliderStopsAtItsBounds() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* slider = find<QSlider>(view, "sensitivitySlider");
  auto* text = find<QLabel>(view, "sensitivityText");

  QTest::keyClick(slider, Qt::Key_End);
  QTest::keyClick(slider, Qt::Key_Right);
  // Two key presses but one config: End goes to step 19, which is 2.0, and Right can't move the
  // value further, so no change is signalled.
  QCOMPARE(newConfigs(), (QList<Config>{{2.0, "default", false}}));
  QCOMPARE(text->text(), QStringLiteral("2.0"));

  QTest::keyClick(slider, Qt::Key_Home);
  QTest::keyClick(slider, Qt::Key_Left);
  QCOMPARE(newConfigs(), (QList<Config>{{0.1, "default", false}}));
  QCOMPARE(text->text(), QStringLiteral("0.1"));
  QCOMPARE(settings::sensitivity(), 0.1);
}

// The columns are the value in the settings, the label's text, and the sensitivity at the step
// where the slider comes to rest.
void ContentViewTest::storedSensitivityShowsRoundedAndIsSentUnchanged_data() {
  QTest::addColumn<double>("stored");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<double>("sliderValue");
  QTest::newRow("off the decimal grid") << 0.30000000000000004 << "0.3" << 0.30000000000000004;
  QTest::newRow("just above a step") << 1.2000000000000002 << "1.2" << 1.2000000000000002;
  // The label and the config keep 5.0, while the slider can only go to its top step, 2.0. The next
  // row does the same at the bottom, where step 0 is 0.1.
  QTest::newRow("above the range") << 5.0 << "5.0" << 2.0;
  QTest::newRow("below the range") << 0.0 << "0.0" << 0.1;
}

void ContentViewTest::storedSensitivityShowsRoundedAndIsSentUnchanged() {
  QFETCH(double, stored);
  QFETCH(QString, shown);
  QFETCH(double, sliderValue);
  settings::setSensitivity(stored);
  ContentView view(updater_.get());
  view.show();

  QCOMPARE(find<QLabel>(view, "sensitivityText")->text(), shown);
  QCOMPARE(ContentView::sensitivityAtStep(find<QSlider>(view, "sensitivitySlider")->value()),
           sliderValue);
  QCOMPARE(newConfigs(), (QList<Config>{{stored, "default", false}}));
  // Putting the slider where it can go stored nothing over the user's value.
  QCOMPARE(QSettings().value(settings::Sensitivity).toDouble(), stored);
}

void ContentViewTest::appearanceShowsValuesStoredMeanwhileWithoutRewritingThem() {
  ContentView view(updater_.get());
  view.show();
  view.hide();
  // Consumes the config that the first appearance sent, so that the check at the end sees the
  // second appearance alone.
  newConfigs();
  // Changed behind the panel's back while it was closed.
  settings::setSensitivity(1.2);
  settings::setSelectedSound("fart");
  settings::setIsPaused(true);

  view.show();
  QVERIFY(find<ToggleSwitch>(view, "pauseSwitch")->isChecked());
  QCOMPARE(find<QLabel>(view, "statusText")->text(), QStringLiteral("Paused"));
  QCOMPARE(find<QComboBox>(view, "soundPicker")->currentText(), QStringLiteral("fart"));
  QCOMPARE(find<QLabel>(view, "sensitivityText")->text(), QStringLiteral("1.2"));
  // Moving the controls to the stored values echoed nothing back: the slider
  // would have sent its own 1.2000000000000002.
  QCOMPARE(newConfigs(), (QList<Config>{{1.2, "fart", true}}));
  QCOMPARE(QSettings().value(settings::Sensitivity).toDouble(), 1.2);
}

void ContentViewTest::assistiveTechnologyReadsSensitivityAndLabels() {
  accessibility::install();
  settings::setSensitivity(0.7);
  ContentView view(updater_.get());
  view.setWindowFlags(Qt::Popup);
  view.show();

  // The popup is in the application's tree.
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  QVERIFY(app != nullptr);
  QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(&view);
  QVERIFY(app->indexOfChild(panel) >= 0);

  QAccessibleInterface* slider =
      QAccessible::queryAccessibleInterface(find<QSlider>(view, "sensitivitySlider"));
  QAccessibleValueInterface* value = slider->valueInterface();
  QVERIFY(value != nullptr);
  QCOMPARE(value->minimumValue().toDouble(), 0.1);
  QCOMPARE(value->maximumValue().toDouble(), 2.0);
  QCOMPARE(value->minimumStepSize().toDouble(), 0.1);
  // Compared with a tolerance because the slider's value is rebuilt from step 6, and 0.1 + 6 * 0.1
  // is not exactly 0.7.
  QVERIFY(qAbs(value->currentValue().toDouble() - 0.7) < 1e-9);
  QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("0.7"));

  // Each control names the label that is linked to it.
  for (const char* name : {"soundPicker", "sensitivitySlider", "pauseSwitch", "microphoneSwitch"}) {
    QAccessibleInterface* control =
        QAccessible::queryAccessibleInterface(find<QWidget>(view, name));
    QString labelText;
    // The relation comes from the label's buddy link. A control whose label has no buddy set
    // leaves labelText empty and fails below under its own name.
    for (const auto& [other, relation] : control->relations(QAccessible::Label)) {
      labelText = other->text(QAccessible::Name);
    }
    QVERIFY2(!labelText.isEmpty(), name);
  }
  view.hide();
}

void ContentViewTest::volumeAndDynamicsAreStoredAndSent() {
  accessibility::install();
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* volume = find<QSlider>(view, "volumeSlider");
  auto* dynamics = find<ToggleSwitch>(view, "dynamicsSwitch");
  QCOMPARE(volume->value(), 100);
  QVERIFY(!dynamics->isChecked());
  QCOMPARE(volume->accessibleName(), QStringLiteral("Volume"));
  QCOMPARE(dynamics->accessibleName(), QStringLiteral("Louder for harder slaps"));

  // The slider counts in percent and the setting is a fraction, so 25 is stored and sent as 0.25.
  volume->setValue(25);
  QCOMPARE(settings::volume(), 0.25);
  QTest::mouseClick(dynamics, Qt::LeftButton);
  QVERIFY(settings::dynamics());
  // Two changes give two configs, and the second already carries the new volume.
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false, false, 0.25, false},
                                        {0.5, "default", false, false, 0.25, true}}));
  // Every later config carries them, and a new panel shows them.
  find<QSlider>(view, "sensitivitySlider")->setValue(0);
  QCOMPARE(newConfigs(), (QList<Config>{{0.1, "default", false, false, 0.25, true}}));
  ContentView later(updater_.get());
  QCOMPARE(find<QSlider>(later, "volumeSlider")->value(), 25);
  QVERIFY(find<ToggleSwitch>(later, "dynamicsSwitch")->isChecked());
}

// Supplies main() with a QApplication, which widgets need. The tests run in the order the class
// declares them, not the order they are defined in, and that matters because they share one view
// model.
QTEST_MAIN(ContentViewTest)
