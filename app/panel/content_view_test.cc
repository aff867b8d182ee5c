// The menu panel against the real view model and the fake daemon: what the
// controls show for the stored settings, what each user change stores, and
// the "config" commands that reach the daemon's standard input.
#include "app/panel/content_view.h"

#include <signal.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/daemon_client/ipc_client.h"
#include "app/desktop/accessibility.h"
#include "app/panel/panel_style.h"
#include "app/panel/plain_button.h"
#include "app/panel/toggle_switch.h"
#include "app/state/menu_bar_view_model.h"
#include "app/state/settings.h"
#include "app/state/sound_library.h"
#include "app/testing/app_test_support.h"
#include "app/update/updater_service.h"

using testing_support::readLines;
using testing_support::waitUntil;

const QString NoSensorText =
    QStringLiteral("No motion sensor found. Turn on Listen with microphone below.");

namespace {

struct Config {
  double sensitivity;
  QString sound;
  bool paused;
  bool microphone = false;
  double volume = 1.0;
  bool dynamics = false;
  bool operator==(const Config& o) const {
    return sensitivity == o.sensitivity && sound == o.sound && paused == o.paused &&
           microphone == o.microphone && volume == o.volume && dynamics == o.dynamics;
  }
};

char* toString(const Config& c) {
  return QTest::toString(QStringLiteral("{%1, %2, %3, microphone %4, volume %5, dynamics %6}")
                             .arg(QString::number(c.sensitivity, 'g', 17), c.sound,
                                  c.paused ? QStringLiteral("true") : QStringLiteral("false"),
                                  c.microphone ? QStringLiteral("on") : QStringLiteral("off"),
                                  QString::number(c.volume, 'g', 17),
                                  c.dynamics ? QStringLiteral("true") : QStringLiteral("false")));
}

std::optional<Config> parseConfig(const QString& line) {
  const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
  if (o.value("cmd").toString() != QLatin1String("config")) return std::nullopt;
  return Config{o.value("sensitivity").toDouble(), o.value("sound").toString(),
                o.value("paused").toBool(),        o.value("microphone").toBool(),
                o.value("volume").toDouble(),      o.value("dynamics").toBool()};
}

}  // namespace

class ContentViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void emptySettingsShowDefaultsAndEachAppearanceSendsOnce();
  void pauseSwitchStoresAndSends();
  void pickingASoundStoresAndSends_data();
  void pickingASoundStoresAndSends();
  void sliderDragSendsEveryStepUnrounded();
  void sliderStopsAtItsBounds();
  void storedSensitivityShowsRoundedAndIsSentUnchanged_data();
  void storedSensitivityShowsRoundedAndIsSentUnchanged();
  void appearanceShowsValuesStoredMeanwhileWithoutRewritingThem();
  void updateButtonFollowsTheUpdaterLive();
  void statusSaysDetectionStoppedUntilTheDaemonIsBack();
  void wheelChangesTheSoundOnlyWithFocus();
  void wheelAndKeysStayAmongTheSounds();
  void escapeClosesOneLevelAtATime();
  void assistiveTechnologyReadsSensitivityAndLabels();
  void startAtLoginSwitchShowsWhatIsReallyThere();
  // Leaves the shared view model without a sensor, so it runs after the
  // tests that expect one.
  void noSensorTakesTheStatusRowOverPausedOrNot();
  void microphoneSwitchStoresSendsAndShowsWhatItHears();
  void quitEndsTheApplicationAtOnce();
  void pickerFollowsTheSoundsFolder();
  void addSoundCopiesAsksBeforeReplacingAndSelects();
  void openSoundsFolderOpensIt();
  void volumeAndDynamicsAreStoredAndSent();
  void aSoundTheDaemonCannotUseIsNamedUntilTheNextChoice();
  void aStoredSoundThatIsGoneFallsBackToDefault();

 public slots:
  // Where "Open Sounds Folder" goes in the test, instead of a file manager.
  void openFolderUrl(const QUrl& url) { openedUrls_.append(url); }

 private:
  // The "config" commands the daemon received since the last call. A marker
  // command sent straight through the view model is waited for, so the list
  // is complete: anything the panel sent is ahead of it in the pipe.
  QList<Config> newConfigs();

  template <typename T>
  T* find(ContentView& view, const char* name) {
    T* w = view.findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no %s in the panel", name);
    return w;
  }

  QTemporaryDir dir_;
  QString record_;
  qsizetype seen_ = 0;
  int markers_ = 0;
  std::unique_ptr<testing_support::UseFakeDaemon> fakeDaemon_;
  std::unique_ptr<testing_support::ScopedEnv> recordEnv_;
  std::unique_ptr<UpdaterService> updater_;
  QList<QUrl> openedUrls_;
};

namespace {

// A file in the user's sounds folder; the panel only lists it.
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

}  // namespace

void ContentViewTest::initTestCase() {
  QVERIFY(dir_.isValid());
  testing_support::useTestIdentity(dir_.filePath("settings"));
  QSettings().clear();

  record_ = dir_.filePath("stdin.record");
  recordEnv_ = std::make_unique<testing_support::ScopedEnv>("FAKE_DAEMON_RECORD", record_.toUtf8());
  fakeDaemon_ = std::make_unique<testing_support::UseFakeDaemon>();
  updater_ = std::make_unique<UpdaterService>();
  // The one shared view model, and with it the daemon, for all the tests.
  MenuBarViewModel::shared();
  QVERIFY(waitUntil([&] { return readLines(record_).contains("<start>"); }));
  newConfigs();
}

void ContentViewTest::init() {
  QSettings().clear();
  QSettings().sync();
  newConfigs();
}

void ContentViewTest::cleanup() {
  QSettings().clear();
  QDir(SoundLibrary::folder()).removeRecursively();
  QDir().mkpath(SoundLibrary::folder());
  SoundLibrary::shared().refresh();
}

QList<Config> ContentViewTest::newConfigs() {
  const QString marker = QStringLiteral("marker-%1").arg(++markers_);
  MenuBarViewModel::shared().syncConfig(-1, marker, false);
  QStringList lines;
  const bool arrived = waitUntil([&] {
    lines = readLines(record_);
    return lines.size() > seen_ && lines.last().contains(marker);
  });
  if (!arrived) qFatal("the fake daemon never recorded %s", qPrintable(marker));
  QList<Config> configs;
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
  QCOMPARE(ContentView::sensitivityAtStep(find<QSlider>(view, "sensitivitySlider")->value()), 0.5);
  QCOMPARE(find<QLabel>(view, "sensitivityText")->text(), QStringLiteral("0.5"));
  QCOMPARE(view.width(), 250);

  const Config defaults{0.5, "default", false};
  view.show();
  QCOMPARE(newConfigs(), QList<Config>{defaults});
  view.hide();
  view.show();
  QCOMPARE(newConfigs(), QList<Config>{defaults});

  // Showing the defaults wrote none of them.
  QSettings store;
  for (const char* key : {settings::kSensitivity, settings::kSelectedSound, settings::kIsPaused}) {
    QVERIFY2(!store.contains(key), key);
  }
}

// Where the icon has no menu (macOS) the panel holds "Start at Login". The
// switch is the system's, not a setting: it shows what the system says after
// each change, a refused one included, and again at each appearance.
void ContentViewTest::startAtLoginSwitchShowsWhatIsReallyThere() {
  ContentView plain(updater_.get());
  QVERIFY(plain.findChild<ToggleSwitch*>(QStringLiteral("startAtLogin")) == nullptr);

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
  settings::setSensitivity(1.2);
  settings::setSelectedSound("fart");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* toggle = find<ToggleSwitch>(view, "pauseSwitch");
  auto* status = find<QLabel>(view, "statusText");
  auto* dot = find<QWidget>(view, "statusDot");

  QTest::mouseClick(toggle, Qt::LeftButton);
  QCOMPARE(QSettings().value(settings::kIsPaused).toBool(), true);
  QCOMPARE(status->text(), QStringLiteral("Paused"));
  const QColor dimmed = dot->property("color").value<QColor>();
  QVERIFY(dimmed != panel_style::activeGreen());
  QVERIFY(dimmed.alphaF() < 0.5f);
  QCOMPARE(status->palette().color(QPalette::WindowText), panel_style::secondary(view.palette()));
  QCOMPARE(newConfigs(), (QList<Config>{{1.2, "fart", true}}));

  QTest::mouseClick(toggle, Qt::LeftButton);
  QVERIFY(QSettings().contains(settings::kIsPaused));
  QCOMPARE(QSettings().value(settings::kIsPaused).toBool(), false);
  QCOMPARE(status->text(), QStringLiteral("Active"));
  QCOMPARE(dot->property("color").value<QColor>(), panel_style::activeGreen());
  QCOMPARE(status->palette().color(QPalette::WindowText), panel_style::primary(view.palette()));
  QCOMPARE(newConfigs(), (QList<Config>{{1.2, "fart", false}}));
}

void ContentViewTest::pickingASoundStoresAndSends_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QString>("pick");
  QTest::newRow("fart over an empty key") << QString() << "fart";
  QTest::newRow("back to default, sent as the name") << "fart"
                                                     << "default";
  QTest::newRow("the longest name") << "anime-ahhh"
                                    << "what_da_dog_doing";
}

void ContentViewTest::pickingASoundStoresAndSends() {
  QFETCH(QString, stored);
  QFETCH(QString, pick);
  if (!stored.isNull()) settings::setSelectedSound(stored);
  settings::setSensitivity(0.7);
  settings::setIsPaused(true);
  ContentView view(updater_.get());
  view.show();
  newConfigs();

  auto* picker = find<QComboBox>(view, "soundPicker");
  QStringList items;
  for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
  QCOMPARE(items, (QStringList{"default", "anime-ahhh", "fart", "what_da_dog_doing", "",
                               "Add Sound…", "Open Sounds Folder"}));

  picker->setCurrentIndex(picker->findText(pick));
  QCOMPARE(QSettings().value(settings::kSelectedSound).toString(), pick);
  QCOMPARE(newConfigs(), (QList<Config>{{0.7, pick, true}}));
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
  for (int i = 1; i <= 3; ++i) slider->setSliderPosition(slider->sliderPosition() + 1);
  slider->setSliderDown(false);

  QCOMPARE(newConfigs(), (QList<Config>{{0.6, "anime-ahhh", false},
                                        {0.7000000000000001, "anime-ahhh", false},
                                        {0.8, "anime-ahhh", false}}));
  QCOMPARE(QSettings().value(settings::kSensitivity).toDouble(), 0.8);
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
  QCOMPARE(newConfigs(), (QList<Config>{{2.0, "default", false}}));
  QCOMPARE(text->text(), QStringLiteral("2.0"));

  QTest::keyClick(slider, Qt::Key_Home);
  QTest::keyClick(slider, Qt::Key_Left);
  QCOMPARE(newConfigs(), (QList<Config>{{0.1, "default", false}}));
  QCOMPARE(text->text(), QStringLiteral("0.1"));
  QCOMPARE(settings::sensitivity(), 0.1);
}

void ContentViewTest::storedSensitivityShowsRoundedAndIsSentUnchanged_data() {
  QTest::addColumn<double>("stored");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<double>("sliderValue");
  QTest::newRow("off the decimal grid") << 0.30000000000000004 << "0.3" << 0.30000000000000004;
  QTest::newRow("just above a step") << 1.2000000000000002 << "1.2" << 1.2000000000000002;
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
  QCOMPARE(QSettings().value(settings::kSensitivity).toDouble(), stored);
}

void ContentViewTest::appearanceShowsValuesStoredMeanwhileWithoutRewritingThem() {
  ContentView view(updater_.get());
  view.show();
  view.hide();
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
  QCOMPARE(QSettings().value(settings::kSensitivity).toDouble(), 1.2);
}

void ContentViewTest::updateButtonFollowsTheUpdaterLive() {
  // A feed server that answers only when told to, so the check stays running.
  QTcpServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost));
  QTcpSocket* request = nullptr;
  connect(&server, &QTcpServer::newConnection, [&] { request = server.nextPendingConnection(); });

  // No feed: the updater cannot check, so the button is dimmed and dead.
  {
    UpdaterService noFeed;
    int shown = 0;
    noFeed.updaterController()->setPresenterForTesting([&](const UpdateCheckResult&) { ++shown; });
    ContentView view(&noFeed);
    view.show();
    auto* update = find<PlainButton>(view, "updateButton");
    QVERIFY(!update->isEnabled());
    // It says why, e.g. a package manager keeps this build up to date.
    QVERIFY2(update->toolTip().contains("no update feed"), qPrintable(update->toolTip()));
    QVERIFY(update->toolTip().contains("package manager"));
    QTest::mouseClick(update, Qt::LeftButton);
    testing_support::spinEventLoop(200);
    QCOMPARE(shown, 0);
    QVERIFY(request == nullptr);
  }

  QSettings().setValue("SUFeedURL",
                       QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
  UpdaterService withFeed;
  QList<UpdateCheckResult> results;
  withFeed.updaterController()->setPresenterForTesting(
      [&](const UpdateCheckResult& r) { results.append(r); });
  ContentView view(&withFeed);
  view.show();
  auto* update = find<PlainButton>(view, "updateButton");
  QVERIFY(update->isEnabled());

  auto* quit = find<PlainButton>(view, "quitButton");
  QVERIFY(update->toolTip().isEmpty() == false);
  QVERIFY(!update->toolTip().contains("no update feed"));

  QTest::mouseClick(update, Qt::LeftButton);
  QVERIFY(waitUntil([&] { return request != nullptr; }));
  QVERIFY(!update->isEnabled());  // a check is running, and the button says so
  QCOMPARE(update->text(), QStringLiteral("Checking…"));
  // The click left no control with keyboard focus: Space must not quit.
  QVERIFY(!quit->hasFocus());
  QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
  QTest::keyClick(&view, Qt::Key_Space);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Space);
  testing_support::spinEventLoop(100);
  QCOMPARE(quitting.size(), 0);
  QTest::mouseClick(update, Qt::LeftButton);

  request->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  request->flush();
  request->disconnectFromHost();
  QVERIFY(waitUntil([&] { return update->isEnabled() && !results.isEmpty(); }));  // live
  QCOMPARE(results.size(), 1);  // the click while dimmed started nothing
  QCOMPARE(update->text(), QStringLiteral("Update"));
}

void ContentViewTest::statusSaysDetectionStoppedUntilTheDaemonIsBack() {
  settings::setSelectedSound("fart");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* status = find<QLabel>(view, "statusText");
  QCOMPARE(status->text(), QStringLiteral("Active"));

  const pid_t pid = MenuBarViewModel::shared().ipcClient()->daemonPid();
  QVERIFY(pid > 0);
  QCOMPARE(::kill(pid, SIGKILL), 0);
  QVERIFY(waitUntil([&] { return status->text() == QStringLiteral("Detection stopped"); }));
  QCOMPARE(find<QWidget>(view, "statusDot")->property("color").value<QColor>(),
           panel_style::stoppedRed());

  // Started again: "Active" again, and the new daemon got the settings.
  QVERIFY(waitUntil([&] { return status->text() == QStringLiteral("Active"); }, 5000));
  // (newConfigs waits for the new daemon to have read its input.)
  const QList<Config> sent = newConfigs();
  QCOMPARE(readLines(record_).count("<start>"), 2);
  QVERIFY(sent.contains(Config{0.5, "fart", false}));
}

void ContentViewTest::wheelChangesTheSoundOnlyWithFocus() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  auto wheel = [&] {
    const QPointF at(picker->width() / 2.0, picker->height() / 2.0);
    QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picker, &event);
  };
  picker->clearFocus();
  wheel();
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  QVERIFY(!QSettings().contains(settings::kSelectedSound));
  QCOMPARE(newConfigs(), QList<Config>{});

  view.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&view));
  picker->setFocus(Qt::TabFocusReason);
  QVERIFY(picker->hasFocus());
  wheel();
  QCOMPARE(picker->currentText(), QStringLiteral("anime-ahhh"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "anime-ahhh", false}}));
}

// Scrolling or pressing keys on the closed picker moves between sounds
// only: landing on an action would open a file dialog or a file manager
// the user never asked for.
void ContentViewTest::wheelAndKeysStayAmongTheSounds() {
  ContentView view(updater_.get());
  int chooserCalls = 0;
  view.setFileChooserForTesting([&] {
    ++chooserCalls;
    return QString();
  });
  view.show();
  view.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&view));
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->setFocus(Qt::TabFocusReason);
  QVERIFY(picker->hasFocus());
  auto wheel = [&](int dy) {
    const QPointF at(picker->width() / 2.0, picker->height() / 2.0);
    QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picker, &event);
  };
  auto type = [&](Qt::Key key) {
    // Letters typed apart are separate searches, not one word.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClick(picker, key);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* lands;
  };
  const Step steps[] = {
      {"End", [&] { QTest::keyClick(picker, Qt::Key_End); }, "what_da_dog_doing"},
      {"Down past the last", [&] { QTest::keyClick(picker, Qt::Key_Down); }, "what_da_dog_doing"},
      {"PageDown", [&] { QTest::keyClick(picker, Qt::Key_PageDown); }, "what_da_dog_doing"},
      {"Right", [&] { QTest::keyClick(picker, Qt::Key_Right); }, "what_da_dog_doing"},
      {"wheel down", [&] { wheel(-120); }, "what_da_dog_doing"},
      {"typing a", [&] { type(Qt::Key_A); }, "anime-ahhh"},
      {"typing o", [&] { type(Qt::Key_O); }, "anime-ahhh"},
      {"Up", [&] { QTest::keyClick(picker, Qt::Key_Up); }, "default"},
      {"wheel up past the first", [&] { wheel(120); }, "default"},
      {"Down", [&] { QTest::keyClick(picker, Qt::Key_Down); }, "anime-ahhh"},
      {"Home", [&] { QTest::keyClick(picker, Qt::Key_Home); }, "default"},
  };
  for (const Step& step : steps) {
    step.act();
    QVERIFY2(picker->currentText() == QString::fromLatin1(step.lands), step.what);
    QVERIFY2(settings::selectedSound() == QString::fromLatin1(step.lands), step.what);
  }
  QCOMPARE(chooserCalls, 0);
  QVERIFY(openedUrls_.isEmpty());
}

void ContentViewTest::escapeClosesOneLevelAtATime() {
  ContentView view(updater_.get());
  view.setWindowFlags(Qt::Popup);
  view.show();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->showPopup();
  QWidget* list = picker->view()->window();
  QVERIFY(waitUntil([&] { return list->isVisible(); }));
  // The list is no wider than the picker.
  QVERIFY2(list->width() <= picker->width(),
           qPrintable(QStringLiteral("%1 > %2").arg(list->width()).arg(picker->width())));

  // Through the window system, as a real key press comes.
  QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
  QVERIFY(waitUntil([&] { return !list->isVisible(); }));
  testing_support::spinEventLoop(50);
  QVERIFY(view.isVisible());
  QTest::keyClick(&view, Qt::Key_Escape);
  QVERIFY(!view.isVisible());
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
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
  QVERIFY(qAbs(value->currentValue().toDouble() - 0.7) < 1e-9);
  QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("0.7"));

  // Each control names the label that is linked to it.
  for (const char* name : {"soundPicker", "sensitivitySlider", "pauseSwitch", "microphoneSwitch"}) {
    QAccessibleInterface* control =
        QAccessible::queryAccessibleInterface(find<QWidget>(view, name));
    QString labelText;
    for (const auto& [other, relation] : control->relations(QAccessible::Label)) {
      labelText = other->text(QAccessible::Name);
    }
    QVERIFY2(!labelText.isEmpty(), name);
  }
  view.hide();
}

void ContentViewTest::noSensorTakesTheStatusRowOverPausedOrNot() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* status = find<QLabel>(view, "statusText");
  auto* dot = find<QWidget>(view, "statusDot");
  const QRect row = status->geometry();

  // Other errors leave it alone.
  MenuBarViewModel::shared().handleEvent({"error", "audio_init_failed", std::nullopt});
  QCOMPARE(status->text(), QStringLiteral("Active"));

  MenuBarViewModel::shared().handleEvent({"error", "sensor_not_found", std::nullopt});
  QCOMPARE(status->text(), NoSensorText);
  QCOMPARE(dot->property("color").value<QColor>(), panel_style::warningOrange());
  QCOMPARE(status->palette().color(QPalette::WindowText), panel_style::primary(view.palette()));
  QCOMPARE(status->geometry().topLeft(), row.topLeft());  // same row, same place

  // Pausing still stores and sends, but there is still no sensor to show.
  QTest::mouseClick(find<ToggleSwitch>(view, "pauseSwitch"), Qt::LeftButton);
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", true}}));
  QCOMPARE(status->text(), NoSensorText);
  QCOMPARE(dot->property("color").value<QColor>(), panel_style::warningOrange());

  // A panel built afterwards starts out saying so.
  ContentView later(updater_.get());
  QCOMPARE(find<QLabel>(later, "statusText")->text(), NoSensorText);
}

void ContentViewTest::microphoneSwitchStoresSendsAndShowsWhatItHears() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* status = find<QLabel>(view, "statusText");
  auto* dot = find<QWidget>(view, "statusDot");
  auto* mic = find<ToggleSwitch>(view, "microphoneSwitch");
  const QSize size = view.size();
  QVERIFY(!mic->isChecked());
  QCOMPARE(mic->accessibleName(), QStringLiteral("Listen with microphone"));
  QVERIFY(mic->toolTip().contains(QStringLiteral("never recorded")));
  QVERIFY(mic->toolTip().contains(QStringLiteral("on this computer")));

  // No sensor (left by the test before): on, it stores, sends and listens.
  QTest::mouseClick(mic, Qt::LeftButton);
  QVERIFY(settings::useMicrophone());
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false, true}}));
  QCOMPARE(status->text(), QStringLiteral("Listening through the microphone"));
  QCOMPARE(dot->property("color").value<QColor>(), panel_style::activeGreen());

  // Only the microphone's own failure takes the row, and keeps it while
  // other settings change.
  MenuBarViewModel::shared().handleEvent({"error", "microphone_unavailable", std::nullopt});
  QCOMPARE(status->text(), QStringLiteral("No microphone could be opened"));
  QCOMPARE(dot->property("color").value<QColor>(), panel_style::warningOrange());
  QTest::keyClick(find<QSlider>(view, "sensitivitySlider"), Qt::Key_Right);
  QCOMPARE(newConfigs(), (QList<Config>{{0.6, "default", false, true}}));
  QCOMPARE(status->text(), QStringLiteral("No microphone could be opened"));

  // The daemon tried again on that change and the microphone opened.
  MenuBarViewModel::shared().handleEvent({"event", "microphone_available", std::nullopt});
  QVERIFY(!MenuBarViewModel::shared().microphoneUnavailable());
  QCOMPARE(status->text(), QStringLiteral("Listening through the microphone"));
  MenuBarViewModel::shared().handleEvent({"error", "microphone_unavailable", std::nullopt});

  // Off: the failure is forgotten, and the row points at the switch again.
  QTest::mouseClick(mic, Qt::LeftButton);
  QVERIFY(!settings::useMicrophone());
  QCOMPARE(newConfigs(), (QList<Config>{{0.6, "default", false, false}}));
  QVERIFY(!MenuBarViewModel::shared().microphoneUnavailable());
  QCOMPARE(status->text(), NoSensorText);

  // On again while paused: paused is what it is.
  QTest::mouseClick(find<ToggleSwitch>(view, "pauseSwitch"), Qt::LeftButton);
  QTest::mouseClick(mic, Qt::LeftButton);
  QCOMPARE(newConfigs(),
           (QList<Config>{{0.6, "default", true, false}, {0.6, "default", true, true}}));
  QCOMPARE(status->text(), QStringLiteral("Paused"));

  // The stored setting is what a new panel shows; the size never moved.
  ContentView later(updater_.get());
  QVERIFY(find<ToggleSwitch>(later, "microphoneSwitch")->isChecked());
  QCOMPARE(view.size(), size);
}

void ContentViewTest::quitEndsTheApplicationAtOnce() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* slider = find<QSlider>(view, "sensitivitySlider");
  auto* quit = find<PlainButton>(view, "quitButton");
  QVERIFY(quit->isEnabled());

  // A setting changed just before: Quit still ends the loop straight away.
  QTimer::singleShot(0, &view, [&] {
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::mouseClick(quit, Qt::LeftButton);
  });
  QTimer giveUp;
  giveUp.setSingleShot(true);
  connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  giveUp.start(30000);
  QCOMPARE(QCoreApplication::exec(), 0);
  QCOMPARE(newConfigs(), (QList<Config>{{0.6, "default", false}}));
}

void ContentViewTest::pickerFollowsTheSoundsFolder() {
  putSound("boom.flac");
  putSound("fart.mp3");
  SoundLibrary::shared().refresh();
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  QCOMPARE(pickerItems(picker),
           (QStringList{"default", "anime-ahhh", "fart", "what_da_dog_doing", "boom", "fart (mine)",
                        "", "Add Sound…", "Open Sounds Folder"}));
  picker->setCurrentIndex(picker->findText("boom"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "boom", false}}));

  // Added and removed while the app runs: the list follows; the chosen
  // sound's file going away sends "default", its return sends it again.
  putSound("pack/a.wav");
  QVERIFY(waitUntil([&] { return picker->findText("pack") >= 0; }));
  QFile::remove(SoundLibrary::folder() + "/boom.flac");
  QVERIFY(waitUntil([&] { return picker->findText("boom") < 0; }));
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false}}));
  putSound("boom.flac");
  QVERIFY(waitUntil([&] { return picker->currentText() == QStringLiteral("boom"); }));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "boom", false}}));
}

void ContentViewTest::addSoundCopiesAsksBeforeReplacingAndSelects() {
  QTemporaryDir elsewhere;
  const QString chosen = elsewhere.filePath("thud.ogg");
  testing_support::writeFile(chosen, "first");
  ContentView view(updater_.get());
  QString path = chosen;
  view.setFileChooserForTesting([&] { return path; });
  QStringList asked;
  bool answer = false;
  view.setReplaceQuestionForTesting([&](const QString& name) {
    asked << name;
    return answer;
  });
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  auto chooseAdd = [&] { picker->setCurrentIndex(picker->findText("Add Sound…")); };

  chooseAdd();
  // The copy runs on a worker; the sound is selected once it is in.
  QTRY_COMPARE(settings::selectedSound(), QStringLiteral("thud"));
  QVERIFY(QFile::exists(SoundLibrary::folder() + "/thud.ogg"));
  QCOMPARE(picker->currentText(), QStringLiteral("thud"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "thud", false}}));
  QVERIFY(asked.isEmpty());

  // The same name again: asked, and "no" leaves the file as it was.
  testing_support::writeFile(chosen, "second");
  settings::setSelectedSound("fart");
  view.hide();
  view.show();
  newConfigs();
  chooseAdd();
  QCOMPARE(asked, QStringList{"thud"});
  QCOMPARE(readLines(SoundLibrary::folder() + "/thud.ogg"), QStringList{"first"});
  QCOMPARE(picker->currentText(), QStringLiteral("fart"));  // the action is not a sound
  QCOMPARE(newConfigs(), QList<Config>{});
  answer = true;
  chooseAdd();
  QTRY_COMPARE(settings::selectedSound(), QStringLiteral("thud"));
  QCOMPARE(readLines(SoundLibrary::folder() + "/thud.ogg"), QStringList{"second"});
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "thud", false}}));

  // Cancelling the dialog adds nothing; a file dropped on the panel is
  // added like one chosen.
  path.clear();
  chooseAdd();
  QCOMPARE(newConfigs(), QList<Config>{});
  const QString dropped = elsewhere.filePath("clap.wav");
  testing_support::writeFile(dropped, "x");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(elsewhere.filePath("a.txt"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &drop);
  QTRY_COMPARE(picker->currentText(), QStringLiteral("clap"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "clap", false}}));
}

void ContentViewTest::openSoundsFolderOpensIt() {
  QDesktopServices::setUrlHandler("file", this, "openFolderUrl");
  settings::setSelectedSound("fart");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->setCurrentIndex(picker->findText("Open Sounds Folder"));
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(openedUrls_, QList<QUrl>{QUrl::fromLocalFile(SoundLibrary::folder())});
  QCOMPARE(picker->currentText(), QStringLiteral("fart"));
  QCOMPARE(newConfigs(), QList<Config>{});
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

  volume->setValue(25);
  QCOMPARE(settings::volume(), 0.25);
  QTest::mouseClick(dynamics, Qt::LeftButton);
  QVERIFY(settings::dynamics());
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false, false, 0.25, false},
                                        {0.5, "default", false, false, 0.25, true}}));
  // Every later config carries them, and a new panel shows them.
  find<QSlider>(view, "sensitivitySlider")->setValue(0);
  QCOMPARE(newConfigs(), (QList<Config>{{0.1, "default", false, false, 0.25, true}}));
  ContentView later(updater_.get());
  QCOMPARE(find<QSlider>(later, "volumeSlider")->value(), 25);
  QVERIFY(find<ToggleSwitch>(later, "dynamicsSwitch")->isChecked());
}

void ContentViewTest::aSoundTheDaemonCannotUseIsNamedUntilTheNextChoice() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* note = find<QLabel>(view, "soundNote");
  QVERIFY(!note->isVisible());
  MenuBarViewModel::shared().handleEvent({"error", "sound_load_failed", "boom"});
  QVERIFY(note->isVisible());
  QVERIFY2(note->toolTip().contains("“boom”"), qPrintable(note->toolTip()));
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->setCurrentIndex(picker->findText("fart"));
  QVERIFY(!note->isVisible());
}

void ContentViewTest::aStoredSoundThatIsGoneFallsBackToDefault() {
  settings::setSelectedSound("vanished");
  ContentView view(updater_.get());
  view.show();
  auto* picker = find<QComboBox>(view, "soundPicker");
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  QVERIFY2(picker->toolTip().contains("“vanished”"), qPrintable(picker->toolTip()));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false}}));
  // The choice itself stays stored, for the file's return.
  QCOMPARE(settings::selectedSound(), QStringLiteral("vanished"));
}

QTEST_MAIN(ContentViewTest)
#include "content_view_test.moc"
