// The icon's item and menu on a real session bus of their own (a private
// dbus-daemon), followed as the app follows them: a peer that sends a call
// past any sane size gets an error and the app stays on the bus, answering;
// a bus that goes away and comes back gets the item and its menu again,
// with one console line for the loss.
#include <signal.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/shell/dbus_menu.h"
#include "app/shell/platform.h"
#include "app/shell/status_notifier_watch.h"
#include "app/testing/app_test_support.h"

using testing_support::waitUntil;

namespace {

const QString MenuPath = QStringLiteral("/MenuBar");
const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");

// A tray's watcher with a host: it keeps the bus name of each item that
// registers, as hosts read it (an item that gives only its object path is
// the caller's connection).
class FakeWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

 public:
  QStringList registered;
  bool hostRegistered() const { return true; }

 public slots:
  void RegisterStatusNotifierItem(const QString& serviceOrPath) {
    registered.append(serviceOrPath.startsWith(QLatin1Char('/')) ? message().service()
                                                                 : serviceOrPath);
  }
};

}  // namespace

class StatusNotifierItemTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void cleanupTestCase();
  void aCallPastAnySaneSizeIsRefusedAndTheAppStaysOnTheBus();
  void theItemAndItsMenuComeBackWithTheBus();
  void aWatcherBackOnTheSameConnectionGetsTheItemAgain();

 private:
  void startBus();
  void stopBus();
  // The test's own connection named `name` on the bus there now.
  QDBusConnection open(const QString& name);
  void startWatcher();
  QDBusMessage callMenu(const QString& method, const QVariantList& args);

  QTemporaryDir dir_;
  QString address_;
  std::unique_ptr<QProcess> bus_;
  int connections_ = 0;
  QString watcherConnection_;
  QString peerConnection_;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<platform::StatusNotifierItem> item_;
  std::unique_ptr<platform::StatusNotifierWatch> trays_;
  std::unique_ptr<testing_support::ConsoleCapture> console_;
};

void StatusNotifierItemTest::initTestCase() {
  address_ = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
  // Before anything of the app looks for the session bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  startBus();
}

void StatusNotifierItemTest::startBus() {
  bus_ = std::make_unique<QProcess>();
  // It says it cannot raise its descriptor limit when not run as root.
  bus_->setStandardErrorFile(QProcess::nullDevice());
  bus_->start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--address=") + address_});
  QVERIFY2(bus_->waitForStarted(), "dbus-daemon (tools/setup-debian.sh)");
  QVERIFY(waitUntil([this] {
    if (!QFileInfo::exists(dir_.filePath(QStringLiteral("bus")))) return false;
    const QString name = QStringLiteral("probe%1").arg(++connections_);
    const bool up = QDBusConnection::connectToBus(address_, name).isConnected();
    QDBusConnection::disconnectFromBus(name);
    return up;
  }));
}

void StatusNotifierItemTest::stopBus() {
  bus_->kill();
  bus_->waitForFinished();
  QFile::remove(dir_.filePath(QStringLiteral("bus")));
  for (const QString& name : {watcherConnection_, peerConnection_}) {
    QDBusConnection::disconnectFromBus(name);
  }
}

QDBusConnection StatusNotifierItemTest::open(const QString& name) {
  const QString unique = name + QString::number(++connections_);
  return QDBusConnection::connectToBus(address_, unique);
}

void StatusNotifierItemTest::startWatcher() {
  QDBusConnection bus = open(QStringLiteral("watcher"));
  watcherConnection_ = bus.name();
  QVERIFY(bus.isConnected());
  QVERIFY(
      bus.registerObject(platform::WatcherPath, watcher_.get(),
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
  QVERIFY(bus.registerService(platform::WatcherService));
  peerConnection_ = open(QStringLiteral("peer")).name();
}

void StatusNotifierItemTest::init() {
  console_ = std::make_unique<testing_support::ConsoleCapture>();
  watcher_ = std::make_unique<FakeWatcher>();
  startWatcher();
  menu_ = std::make_unique<QMenu>();
  menu_->addAction(QStringLiteral("Start at Login"))->setCheckable(true);
  menu_->addAction(QStringLiteral("Quit"));
  item_ = platform::createStatusNotifierItem();
  item_->setMenu(menu_.get());
  // As the app does: the item goes to a tray with a host.
  trays_ = std::make_unique<platform::StatusNotifierWatch>();
  QObject::connect(trays_.get(), &platform::StatusNotifierWatch::changed, item_.get(), [this] {
    if (trays_->hasHost()) item_->show();
  });
  QVERIFY(waitUntil([this] { return watcher_->registered.size() == 1; }));
}

void StatusNotifierItemTest::cleanup() {
  trays_.reset();
  item_.reset();
  menu_.reset();
  QDBusConnection::disconnectFromBus(watcherConnection_);
  QDBusConnection::disconnectFromBus(peerConnection_);
  watcher_.reset();
  console_.reset();
}

void StatusNotifierItemTest::cleanupTestCase() {
  bus_->kill();
  bus_->waitForFinished();
}

QDBusMessage StatusNotifierItemTest::callMenu(const QString& method, const QVariantList& args) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(watcher_->registered.last(), MenuPath, MenuInterface, method);
  message.setArguments(args);
  // The item answers on this thread: keep its event loop running.
  return QDBusConnection(peerConnection_).call(message, QDBus::BlockWithGui, 60000);
}

void StatusNotifierItemTest::aCallPastAnySaneSizeIsRefusedAndTheAppStaysOnTheBus() {
  const int loginId = 1;  // the entry with the most properties
  struct Case {
    const char* method;
    QVariantList args;
  };
  const Case cases[] = {
      // Answered in full, its reply would pass the bus's limit on an array.
      {"GetGroupProperties", {QVariant::fromValue(QList<int>(500000, loginId)), QStringList()}},
      {"AboutToShowGroup", {QVariant::fromValue(QList<int>(2000000, 0))}},
      {"EventGroup",
       {QVariant::fromValue(dbus_menu::EventList(
           100000, {loginId, QStringLiteral("hovered"), QDBusVariant(0), 0}))}},
  };
  for (const Case& c : cases) {
    const QDBusMessage reply = callMenu(QString::fromLatin1(c.method), c.args);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(reply.errorName() == QDBusError::errorString(QDBusError::LimitsExceeded),
             qPrintable(QString::fromLatin1(c.method) + ": " + reply.errorName()));
  }
  // Still there and answering.
  const QDBusMessage layout = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
  QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
  QCOMPARE(qdbus_cast<dbus_menu::LayoutItem>(layout.arguments().at(1)).children.size(), 2);
  QVERIFY(QDBusConnection(peerConnection_)
              .interface()
              ->isServiceRegistered(watcher_->registered.last())
              .value());
  QCOMPARE(console_->lines(), QStringList());
}

void StatusNotifierItemTest::theItemAndItsMenuComeBackWithTheBus() {
  stopBus();
  QVERIFY(waitUntil([this] { return !console_->lines().isEmpty(); }));
  // Long enough for a try to connect again to fail.
  testing_support::spinEventLoop(1500);
  startBus();
  watcher_ = std::make_unique<FakeWatcher>();
  startWatcher();
  QVERIFY(waitUntil([this] { return watcher_->registered.size() == 1; }));
  const QDBusMessage layout = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
  QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
  const auto root = qdbus_cast<dbus_menu::LayoutItem>(layout.arguments().at(1));
  QCOMPARE(root.children.size(), 2);
  QCOMPARE(root.children.last().properties.value(QStringLiteral("label")).toString(),
           QStringLiteral("Quit"));
  // The loss said once, however many tries it took.
  QCOMPARE(
      console_->lines(),
      QStringList{QStringLiteral("Lost the connection to the session bus; connecting again.")});
}

void StatusNotifierItemTest::aWatcherBackOnTheSameConnectionGetsTheItemAgain() {
  // GNOME Shell turns its extensions off while the screen is locked and on
  // again after: its watcher lets go of the name and takes it back on the
  // shell's one connection, knowing no item.
  QDBusConnection bus(watcherConnection_);
  QVERIFY(bus.unregisterService(platform::WatcherService));
  QVERIFY(waitUntil([this] { return !trays_->hasHost(); }));
  watcher_->registered.clear();
  QVERIFY(bus.registerService(platform::WatcherService));
  QVERIFY(waitUntil([this] { return watcher_->registered.size() == 1; }));
  const QDBusMessage layout = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
  QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
}

QTEST_MAIN(StatusNotifierItemTest)
#include "status_notifier_item_test.moc"
