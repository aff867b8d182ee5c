// The panel's footer: "Update" as the updater allows it, and "Quit".
#include "app/panel/content_view_test.h"

using namespace content_view_test;
using testing_support::readLines;
using testing_support::waitUntil;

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
