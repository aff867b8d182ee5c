// The panel's status row as the daemon and the switches change it: a daemon
// that stops and comes back, no sound output, no motion sensor, the
// microphone, and the calibration row under it.
#include <QPushButton>
#include <string>

#include "app/panel/content_view_test.h"
#include "protocol/facts.h"

using namespace content_view_test;
using testing_support::readLines;
using testing_support::waitUntil;

void ContentViewTest::statusSaysDetectionStoppedUntilTheDaemonIsBack() {
  settings::setSelectedSound("fart");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* status = find<QLabel>(view, "statusText");
  QCOMPARE(status->text(), QStringLiteral("Active"));

  // No sound output: said beside "Active", with the warning's dot, until
  // the daemon that reported it is gone.
  MenuBarViewModel::shared().handleEvent({"error", "audio_init_failed", std::nullopt});
  QCOMPARE(status->text(), QStringLiteral("Active, but no sound can play"));
  QCOMPARE(find<QWidget>(view, "statusDot")->property("color").value<QColor>(),
           panel_style::warningOrange());
  // In the row's room: a third line would squeeze the settings below.
  QVERIFY(status->heightForWidth(status->width()) <= status->height());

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

void ContentViewTest::noSensorTakesTheStatusRowOverPausedOrNot() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* status = find<QLabel>(view, "statusText");
  auto* dot = find<QWidget>(view, "statusDot");
  const QRect row = status->geometry();

  // Other errors leave it alone.
  MenuBarViewModel::shared().handleEvent({"error", "sensor_init_failed", std::nullopt});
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

void ContentViewTest::calibrationRowShowsEachStepAndItsChoices() {
  ContentView view(updater_.get());
  view.show();
  MenuBarViewModel& model = MenuBarViewModel::shared();
  auto* text = find<QLabel>(view, "calibrationText");
  auto* teach = find<QPushButton>(view, "teachButton");
  auto* cancel = find<QPushButton>(view, "cancelCalibrationButton");
  auto* forget = find<QPushButton>(view, "forgetButton");
  const auto event = [&](const char* action, std::optional<std::string> message = std::nullopt) {
    model.handleEvent({"event", action, std::move(message)});
  };
  // What the row says, and which of its buttons shows ("" when hidden).
  const auto row = [&] {
    return QStringList{text->text(), teach->isVisibleTo(&view) ? teach->text() : QString(),
                       cancel->isVisibleTo(&view) ? cancel->text() : QString(),
                       forget->isVisibleTo(&view) ? forget->text() : QString()};
  };

  // Idle, the row says what teaching is for rather than leaving a blank band.
  const QString Hint = QStringLiteral("Helps the microphone know your slaps");
  QCOMPARE(row(), (QStringList{Hint, "Teach Quimble your slap", "", ""}));
  QTest::mouseClick(teach, Qt::LeftButton);
  QCOMPARE(row(), (QStringList{"Slap your laptop three times", "", "Cancel", ""}));
  event("calibration_slap", "1");
  QCOMPARE(row(), (QStringList{"Slap 1 of 3 heard", "", "Cancel", ""}));
  event("calibration_too_quiet");
  QCOMPARE(row(), (QStringList{"Slap a little harder", "", "Cancel", ""}));
  event("calibration_nothing_heard");
  QCOMPARE(row(), (QStringList{"Nothing heard. Try again?", "Try again", "Cancel", ""}));

  QTest::mouseClick(teach, Qt::LeftButton);
  QCOMPARE(row(), (QStringList{"Slap your laptop three times", "", "Cancel", ""}));
  for (const char* n : {"1", "2", "3"}) event("calibration_slap", n);
  QCOMPARE(row(), (QStringList{"Slap 3 of 3 heard", "", "Cancel", ""}));
  event("calibration_learnt", "0.5 0 1 0 1 -9 -3 1");
  QCOMPARE(row(), (QStringList{"Your slap is learnt", "Try again", "", "Forget"}));
  QCOMPARE(settings::text(protocol::setting::SlapProfile), QStringLiteral("0.5 0 1 0 1 -9 -3 1"));

  // Trying again and cancelling keeps what was learnt.
  QTest::mouseClick(teach, Qt::LeftButton);
  QTest::mouseClick(cancel, Qt::LeftButton);
  QCOMPARE(row(), (QStringList{"Your slap is learnt", "Try again", "", "Forget"}));
  QTest::mouseClick(forget, Qt::LeftButton);
  QCOMPARE(row(), (QStringList{Hint, "Teach Quimble your slap", "", ""}));
  QCOMPARE(settings::text(protocol::setting::SlapProfile), QString());

  // Pausing ends a calibration, and none starts while paused.
  QTest::mouseClick(teach, Qt::LeftButton);
  QTest::mouseClick(find<ToggleSwitch>(view, "pauseSwitch"), Qt::LeftButton);
  QCOMPARE(row(), (QStringList{Hint, "Teach Quimble your slap", "", ""}));
  QVERIFY(!teach->isEnabled());
  QTest::mouseClick(find<ToggleSwitch>(view, "pauseSwitch"), Qt::LeftButton);
  QVERIFY(teach->isEnabled());
  newConfigs();
}
