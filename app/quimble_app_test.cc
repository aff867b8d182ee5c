// The application's scene at launch, offscreen (where no tray can exist):
// one daemon started before anything is clicked, the panel shown as a
// window with one console line saying why, and clean quits on signals.
#include "app/quimble_app.h"

#include <signal.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/content_view.h"
#include "app/quit_on_signal.h"
#include "app/testing/app_test_support.h"
#include "app/updater_service.h"

using testing_support::readLines;
using testing_support::waitUntil;

class QuimbleAppTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void launchStartsOneDaemonAndShowsThePanelWithoutATray();
  void terminationSignalsQuitTheEventLoop_data();
  void terminationSignalsQuitTheEventLoop();

 private:
  QTemporaryDir dir_;
};

void QuimbleAppTest::initTestCase() {
  QVERIFY(dir_.isValid());
  testing_support::useTestIdentity(dir_.filePath("settings"));
  QSettings().clear();
  QApplication::setQuitOnLastWindowClosed(false);
}

void QuimbleAppTest::launchStartsOneDaemonAndShowsThePanelWithoutATray() {
  const QString record = dir_.filePath("stdin.record");
  testing_support::ScopedEnv recordEnv("FAKE_DAEMON_RECORD", record.toUtf8());
  testing_support::UseFakeDaemon fakeDaemon;
  testing_support::ConsoleCapture console;
  auto starts = [&] { return readLines(record).count(QStringLiteral("<start>")); };
  // Exactly one line says why the panel is a window: no display at all
  // (offscreen, as these tests run), or a display without a tray.
  auto whyWindow = [&] {
    return console.linesStartingWith("No display found").size() +
           console.linesStartingWith("No system tray").size();
  };
  auto configs = [&] {
    qsizetype n = 0;
    for (const QString& line : readLines(record)) n += line.contains("\"cmd\":\"config\"");
    return n;
  };

  QuimbleApp app;
  QVERIFY(waitUntil([&] { return starts() == 1; }));
  QVERIFY(!app.hasTrayIcon());
  QVERIFY(app.panel().isVisible());
  QCOMPARE(app.panel().windowType(), Qt::Window);
  // One config from the view model's creation, one from the panel appearing.
  QVERIFY(waitUntil([&] { return configs() == 2; }));
  QCOMPARE(whyWindow(), 1);
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    QCOMPARE(console.linesStartingWith("No display found; running without a menu-bar icon.").size(),
             1);
  }

  // Building the panel again takes the same view model: no second daemon,
  // and the app's one updater is what the new panel is handed.
  {
    ContentView again(&app.updaterService());
    again.show();
    QVERIFY(waitUntil([&] { return configs() == 3; }));
  }
  testing_support::spinEventLoop(300);
  QCOMPARE(starts(), 1);
  QCOMPARE(whyWindow(), 1);
}

void QuimbleAppTest::terminationSignalsQuitTheEventLoop_data() {
  QTest::addColumn<int>("signo");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGINT") << SIGINT;
}

void QuimbleAppTest::terminationSignalsQuitTheEventLoop() {
  QFETCH(int, signo);
  QVERIFY(quitOnTerminationSignals());
  QTimer::singleShot(0, [signo] { raise(signo); });
  QTimer giveUp;
  giveUp.setSingleShot(true);
  connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  giveUp.start(30000);
  QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(QuimbleAppTest)
#include "quimble_app_test.moc"
