// The application's scene at launch, offscreen (where no tray can exist):
// one daemon started before anything is clicked, the panel shown as a
// fixed-size window with one console line saying why and no Qt warnings,
// closing that window quits, the popup reopens on the first click after it
// closed, and clean quits on signals. With a fake tray watch and item: which
// of window, StatusNotifier item and system tray icon the app uses as trays
// come and go.
#include "app/shell/quimble_app.h"

#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/desktop/quit_on_signal.h"
#include "app/panel/content_view.h"
#include "app/testing/app_test_support.h"
#include "app/update/updater_service.h"

using platform::TrayKind;
using testing_support::readLines;
using testing_support::waitUntil;

namespace {

// Trays as the test sets them; each set() is one change event.
class FakeTrayWatch : public platform::TrayWatch {
 public:
  bool has(TrayKind kind) const override {
    return kind == TrayKind::StatusNotifier ? host_ : xTray_;
  }
  // Qt's icon takes the D-Bus kind while a watcher is there.
  bool systemTrayIconWouldDock() const override { return xTray_ && !watcher_; }

  void set(bool watcher, bool host, bool xTray) {
    watcher_ = watcher;
    host_ = watcher && host;
    xTray_ = xTray;
    emit changed();
  }

 private:
  bool watcher_ = false;
  bool host_ = false;
  bool xTray_ = false;
};

class FakeItem : public platform::StatusNotifierItem {
 public:
  void show() override { shown_ = true; }
  void hide() override { shown_ = false; }
  void setIcon(const QIcon&) override {}
  void setMenu(QMenu*) override {}
  bool shown() const { return shown_; }

 private:
  bool shown_ = false;
};

}  // namespace

class QuimbleAppTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void launchStartsOneDaemonAndShowsThePanelWithoutATray();
  void windowIsFixedSizeAndClosingItQuits();
  void popupOpensOnTheFirstClickAfterItClosed();
  void iconFollowsTraysThatComeAndGo();
  void noTrayWithinTheWaitShowsTheWindow();
  void trayBackWithinTheGraceKeepsTheIcon();
  void menuEntryOpensThePanelWhereTheIconIs();
  void pressThatClosedThePanelOnlyEatsAClickOnTheIcon();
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

namespace {
QStringList* qtMessages = nullptr;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (qtMessages != nullptr) qtMessages->append(text);
}
// Runs the event loop until the application quits, or gives up after a while
// (exit status 99).
int runUntilQuit() {
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  giveUp.start(10000);
  return QCoreApplication::exec();
}
}  // namespace

void QuimbleAppTest::windowIsFixedSizeAndClosingItQuits() {
  testing_support::UseFakeDaemon fakeDaemon;
  QStringList messages;
  qtMessages = &messages;
  QtMessageHandler previous = qInstallMessageHandler(&recordMessage);
  {
    QuimbleApp app;
    testing_support::spinEventLoop(300);
    QCOMPARE(app.panel().windowType(), Qt::Window);
    QVERIFY(app.panel().isVisible());
    QCOMPARE(app.panel().minimumSize(), app.panel().maximumSize());
    QCOMPARE(app.panel().size(), app.panel().minimumSize());
    QCOMPARE(app.panel().width(), ContentView::Width);

    // The window's close button (or Alt+F4) quits, as "Quit" does.
    QTimer::singleShot(0, &app.panel(), [&app] { app.panel().close(); });
    QCOMPARE(runUntilQuit(), 0);
  }
  qInstallMessageHandler(previous);
  qtMessages = nullptr;
  // Offscreen has no window-manager hints; nothing should try to set them
  // after the window exists ("propagateSizeHints() is not implemented").
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
}

void QuimbleAppTest::popupOpensOnTheFirstClickAfterItClosed() {
  testing_support::UseFakeDaemon fakeDaemon;
  QuimbleApp app;
  app.panel().hide();
  app.togglePanel();
  QVERIFY(app.panel().isVisible());
  QCOMPARE(app.panel().windowType(), Qt::Popup);
  // Closed by Escape, then a click on the icon right away: it opens again.
  QTest::keyClick(&app.panel(), Qt::Key_Escape);
  QVERIFY(!app.panel().isVisible());
  app.togglePanel();
  QVERIFY(app.panel().isVisible());
  // And a click while it is open closes it.
  app.togglePanel();
  QVERIFY(!app.panel().isVisible());
  app.togglePanel();
  QVERIFY(app.panel().isVisible());
  app.panel().hide();
}

void QuimbleAppTest::iconFollowsTraysThatComeAndGo() {
  testing_support::UseFakeDaemon fakeDaemon;
  testing_support::ConsoleCapture console;
  auto watch = std::make_unique<FakeTrayWatch>();
  auto item = std::make_unique<FakeItem>();
  FakeTrayWatch* trays = watch.get();
  FakeItem* sni = item.get();
  QuimbleApp app(std::move(watch), std::move(item));
  // Waiting for a tray: neither icon nor window yet.
  QVERIFY(!app.hasTrayIcon());
  QVERIFY(!app.panel().isVisible());

  enum class Shows { Item, SystemTray, Window };
  struct Step {
    const char* what;
    bool watcher, host, xTray;
    Shows shows;
    const char* says;  // the console line of the switch, if any
  };
  const Step steps[] = {
      {"a StatusNotifier host comes", true, true, false, Shows::Item, nullptr},
      {"the watcher goes", false, false, false, Shows::Window, "The system tray went away"},
      {"an X tray comes", false, false, true, Shows::SystemTray, "A system tray appeared"},
      {"a host comes as well: it wins", true, true, true, Shows::Item, nullptr},
      {"the host goes, the watcher stays", true, false, true, Shows::SystemTray, nullptr},
      {"every tray goes", false, false, false, Shows::Window, "The system tray went away"},
      {"a watcher without a host", true, false, false, Shows::Window, nullptr},
      {"its host registers", true, true, false, Shows::Item, "A system tray appeared"},
  };
  for (const Step& step : steps) {
    console.clear();
    trays->set(step.watcher, step.host, step.xTray);
    const bool window = step.shows == Shows::Window;
    // A tray that went away may come back for a moment before the window.
    if (window) waitUntil([&] { return app.panel().isVisible(); }, QuimbleApp::TrayGraceMs + 2000);
    QVERIFY2(app.hasTrayIcon() == !window, step.what);
    QVERIFY2(sni->shown() == (step.shows == Shows::Item), step.what);
    QVERIFY2(app.panel().isVisible() == window, step.what);
    if (window) QCOMPARE(app.panel().windowType(), Qt::Window);
    QStringList lines = console.lines();
    // The panel's appearance sends the settings; that line is not the mode's.
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Syncing Config")); });
    if (step.says == nullptr) {
      QVERIFY2(lines.isEmpty(),
               qPrintable(QString::fromLatin1(step.what) + ": " + lines.join('|')));
    } else {
      QVERIFY2(lines.size() == 1 && lines.first().startsWith(QString::fromLatin1(step.says)),
               qPrintable(QString::fromLatin1(step.what) + ": " + lines.join('|')));
    }
  }
}

void QuimbleAppTest::noTrayWithinTheWaitShowsTheWindow() {
  testing_support::UseFakeDaemon fakeDaemon;
  testing_support::ConsoleCapture console;
  auto watch = std::make_unique<FakeTrayWatch>();
  // An X tray, but a watcher without a host is there too: Qt's icon would
  // not dock into the X tray, so neither tray can take it.
  watch->set(true, false, true);
  QuimbleApp app(std::move(watch), std::make_unique<FakeItem>());
  QVERIFY(!app.hasTrayIcon());
  QVERIFY(!app.panel().isVisible());
  QVERIFY(waitUntil([&] { return app.panel().isVisible(); }, QuimbleApp::TrayWaitMs + 2000));
  QVERIFY(!app.hasTrayIcon());
  QCOMPARE(app.panel().windowType(), Qt::Window);
  QCOMPARE(console.linesStartingWith("No system tray available").size(), 1);
}

void QuimbleAppTest::trayBackWithinTheGraceKeepsTheIcon() {
  testing_support::UseFakeDaemon fakeDaemon;
  testing_support::ConsoleCapture console;
  auto watch = std::make_unique<FakeTrayWatch>();
  auto item = std::make_unique<FakeItem>();
  FakeTrayWatch* trays = watch.get();
  FakeItem* sni = item.get();
  QuimbleApp app(std::move(watch), std::move(item));
  trays->set(true, true, false);
  QVERIFY(app.hasTrayIcon());
  auto modeLines = [&] {
    QStringList lines = console.lines();
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Syncing Config")); });
    return lines;
  };

  // A host that restarts: its watcher gone for half a second, then a new one.
  trays->set(false, false, false);
  testing_support::spinEventLoop(500);
  QVERIFY(app.hasTrayIcon());
  QVERIFY(!app.panel().isVisible());
  trays->set(true, false, false);
  trays->set(true, true, false);
  QVERIFY(app.hasTrayIcon());
  QVERIFY(sni->shown());
  testing_support::spinEventLoop(QuimbleApp::TrayGraceMs + 500);
  QVERIFY(!app.panel().isVisible());
  QVERIFY2(modeLines().isEmpty(), qPrintable(modeLines().join('|')));

  // One that stays gone: the window, once the grace is over, said once.
  QElapsedTimer gone;
  gone.start();
  trays->set(false, false, false);
  QVERIFY(waitUntil([&] { return app.panel().isVisible(); }, QuimbleApp::TrayGraceMs + 2000));
  QVERIFY(gone.elapsed() >= QuimbleApp::TrayGraceMs - 100);
  QVERIFY(!app.hasTrayIcon());
  QCOMPARE(app.panel().windowType(), Qt::Window);
  QCOMPARE(modeLines().size(), 1);
  QVERIFY(modeLines().first().startsWith(QLatin1String("The system tray went away")));
}

void QuimbleAppTest::menuEntryOpensThePanelWhereTheIconIs() {
  testing_support::UseFakeDaemon fakeDaemon;
  auto watch = std::make_unique<FakeTrayWatch>();
  FakeTrayWatch* trays = watch.get();
  QuimbleApp app(std::move(watch), std::make_unique<FakeItem>());
  trays->set(true, true, false);
  QVERIFY(app.hasTrayIcon());
  QMenu* menu = app.iconMenu();
  QVERIFY(menu != nullptr);
  // The first entry, as hosts that show the menu on a click list it.
  QAction* open = menu->actions().value(0);
  QVERIFY(open != nullptr);
  QCOMPARE(open->objectName(), QStringLiteral("openPanel"));
  QCOMPARE(open->text(), QStringLiteral("Open Quimble"));

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  auto openedAt = [&](const std::function<void()>& click) {
    app.panel().hide();
    click();
    return app.panel().isVisible() ? app.panel().geometry().topLeft() : QPoint(-1, -1);
  };
  // Where a click the host reported at the icon puts it (the second time:
  // offscreen shifts a window's very first show by its frame margins).
  const QPoint icon(screen.right() - 30, screen.top() + 12);
  openedAt([&] { app.activateAt(icon); });
  const QPoint byClick = openedAt([&] { app.activateAt(icon); });
  QVERIFY(byClick != QPoint(-1, -1));
  // The entry, with no better clue, takes that last click's position.
  QCursor::setPos(screen.center());
  QCOMPARE(openedAt([&] { open->trigger(); }), byClick);

  // The pointer when the host opened the menu is on the icon; then it
  // moves down to the entry.
  const QPoint elsewhere(screen.left() + 40, screen.top() + 12);
  const QPoint byOtherClick = openedAt([&] { app.activateAt(elsewhere); });
  QCursor::setPos(icon);
  if (QCursor::pos() != icon) QSKIP("the platform cannot move the pointer");
  emit menu->aboutToShow();
  QCursor::setPos(icon + QPoint(-20, 60));
  QCOMPARE(openedAt([&] { open->trigger(); }), byClick);
  QVERIFY(byOtherClick != byClick);
  // An entry chosen while the panel is open leaves it open.
  open->trigger();
  QVERIFY(app.panel().isVisible());
  // A host opening the menu again (a click on the icon) closes it.
  emit menu->aboutToShow();
  QVERIFY(!app.panel().isVisible());
}

void QuimbleAppTest::pressThatClosedThePanelOnlyEatsAClickOnTheIcon() {
  testing_support::UseFakeDaemon fakeDaemon;
  auto watch = std::make_unique<FakeTrayWatch>();
  FakeTrayWatch* trays = watch.get();
  QuimbleApp app(std::move(watch), std::make_unique<FakeItem>());
  trays->set(true, true, false);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint icon(screen.right() - 30, screen.bottom() - 12);
  struct Case {
    const char* what;
    QPoint press;
    int activateAfterMs;  // the host's bus round trip and the app's own load
    bool opensAgain;
  };
  const Case cases[] = {
      // The press on the icon closes it, and the host's Activate for that
      // same click must not open it again.
      {"a press on the icon", icon + QPoint(3, -2), 0, false},
      // On a loaded machine that Activate can come most of a second later.
      {"a press on the icon, Activate late", icon + QPoint(3, -2), 800, false},
      // A press elsewhere closes it; a quick click on the icon then opens.
      {"a press on the desktop", screen.center(), 0, true},
  };
  for (const Case& c : cases) {
    app.activateAt(icon);
    QVERIFY2(app.panel().isVisible(), c.what);
    QMouseEvent press(QEvent::MouseButtonPress, app.panel().mapFromGlobal(QPointF(c.press)),
                      QPointF(c.press), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app.panel(), &press);
    QVERIFY2(!app.panel().isVisible(), c.what);
    if (c.activateAfterMs > 0) testing_support::spinEventLoop(c.activateAfterMs);
    app.activateAt(icon);
    QVERIFY2(app.panel().isVisible() == c.opensAgain, c.what);
    app.panel().hide();
    testing_support::spinEventLoop(600);
  }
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
