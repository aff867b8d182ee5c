// The icon's menu as a tray host reads it over com.canonical.dbusmenu, on a
// private peer connection: the layout with its exact bus types, labels with
// their access keys, check and disabled entries, a "clicked" event that
// triggers the action (and none for a disabled one, an unknown or removed
// id, or another event), and the signals that tell the host of a changed
// tick or new entries.
#include "app/shell/dbus_menu.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/testing/app_test_support.h"

using testing_support::waitUntil;

namespace {

// Both ends use this path: the server side exports the object there, and the client addresses its
// calls and signal matches to it.
const QString MenuPath = QStringLiteral("/MenuBar");
const QString Interface = QStringLiteral("com.canonical.dbusmenu");

// Keeps every signal the exporter sends.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  // In order of arrival. A test takes out what it has checked, so that waiting for a non-empty
  // list works again for the next signal.
  QList<QDBusMessage> messages;

 public slots:
  // Taking the whole message lets one slot serve signals with different arguments, and keeps the
  // member name and signature for checking.
  void record(const QDBusMessage& message) { messages.append(message); }
};

}  // namespace

// Each test gets a fresh menu, an exporter and both ends of a peer connection, all in this process
// and on this thread. The tests act as the host through call() and entries(), then look at the
// real actions or at the signals that came back. Since the exporter runs on the same event loop,
// every wait has to keep that loop turning.
class DBusMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void layoutServesTheEntriesWithTheirBusTypes();
  void clickedTriggersTheEntry();
  void hostsHearOfAChangedTickAndOfNewEntries();
  void aRemovedEntryIsNoSuchEntry();

 private:
  QDBusMessage call(const QString& method, const QVariantList& args);
  QList<dbus_menu::LayoutItem> entries(const QStringList& names = {});
  static int idOf(const QList<dbus_menu::LayoutItem>& entries, const QString& label);

  QTemporaryDir dir_;
  // Declared before the exporter, which needs the menu to outlive it; members are destroyed in
  // reverse order.
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<dbus_menu::Exporter> exporter_;
  std::unique_ptr<QDBusServer> server_;
  std::unique_ptr<QDBusConnection> client_;
  // The menu owns these three actions, so the pointers are good only between init() and cleanup().
  QAction* login_ = nullptr;
  QAction* paused_ = nullptr;
  QAction* quit_ = nullptr;
};

void DBusMenuTest::init() {
  menu_ = std::make_unique<QMenu>();
  login_ = menu_->addAction(QStringLiteral("Start at Login"));
  login_->setCheckable(true);
  // Starts ticked, so that a click or a refresh has a visible change to make: 1 becomes 0.
  login_->setChecked(true);
  menu_->addSeparator();
  // Covers three cases in one label: a literal "_", an escaped "&&" that stands for one ampersand,
  // and "&G" as the access key. On the bus it reads "Pa__use & _Go".
  paused_ = menu_->addAction(QStringLiteral("Pa_use && &Go"));
  paused_->setEnabled(false);
  quit_ = menu_->addAction(QStringLiteral("Quit"));
  exporter_ = std::make_unique<dbus_menu::Exporter>(menu_.get());

  // With tmpdir the socket's name is picked when the server starts to listen, so the client has to
  // ask the server for its address.
  server_ = std::make_unique<QDBusServer>(QStringLiteral("unix:tmpdir=") + dir_.path());
  QVERIFY(server_->isConnected());
  // Runs from the event loop once the client has connected. A peer connection has its own object
  // tree, so the exporter is registered on the connection that arrives, not on the server.
  connect(server_.get(), &QDBusServer::newConnection, this, [this](const QDBusConnection& peer) {
    // registerObject() is not const, hence the copy; copies of a QDBusConnection refer to the same
    // connection.
    QDBusConnection(peer).registerObject(MenuPath, exporter_.get(),
                                         QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllSignals |
                                             QDBusConnection::ExportAllProperties);
  });
  client_ = std::make_unique<QDBusConnection>(
      QDBusConnection::connectToPeer(server_->address(), QStringLiteral("host")));
  QVERIFY(client_->isConnected());
  // Until the newConnection handler has run there is no object at the path and calls fail, so this
  // asks again until one is answered. No test has a spy on aboutToShow yet, so these calls are not
  // counted.
  QVERIFY(waitUntil([this] {
    return call(QStringLiteral("AboutToShow"), {0}).type() == QDBusMessage::ReplyMessage;
  }));
}

// The connection is closed by name first: dropping client_ alone would leave "host" registered
// with QtDBus, and the next init() could not open a new connection under it. The exporter goes
// before the menu it serves.
void DBusMenuTest::cleanup() {
  QDBusConnection::disconnectFromPeer(QStringLiteral("host"));
  client_.reset();
  server_.reset();
  exporter_.reset();
  menu_.reset();
}

// Sends one method call and blocks for the answer. A failure comes back as an ErrorMessage reply,
// which callers check by type. The service name is empty because a peer connection has no bus
// daemon to hand out names.
QDBusMessage DBusMenuTest::call(const QString& method, const QVariantList& args) {
  QDBusMessage message = QDBusMessage::createMethodCall(QString(), MenuPath, Interface, method);
  message.setArguments(args);
  // The exporter answers on this thread: keep its event loop running.
  return client_->call(message, QDBus::BlockWithGui);
}

// Asks for the root (id 0) at unlimited depth (-1); an empty `names` asks for all properties. An
// error or a malformed reply gives an empty list, which the callers' size and label checks then
// catch.
QList<dbus_menu::LayoutItem> DBusMenuTest::entries(const QStringList& names) {
  const QDBusMessage reply = call(QStringLiteral("GetLayout"), {0, -1, names});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
  return qdbus_cast<dbus_menu::LayoutItem>(reply.arguments().at(1)).children;
}

// Looks up by the label as the bus carries it, with "_" doubled and "&" converted. Gives the first
// match, or -1 when there is none; an empty label would match the separator, which has no label.
int DBusMenuTest::idOf(const QList<dbus_menu::LayoutItem>& entries, const QString& label) {
  for (const dbus_menu::LayoutItem& entry : entries) {
    if (entry.properties.value(QStringLiteral("label")).toString() == label) return entry.id;
  }
  return -1;
}

void DBusMenuTest::layoutServesTheEntriesWithTheirBusTypes() {
  const QDBusMessage reply = call(QStringLiteral("GetLayout"), {0, -1, QStringList()});
  QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
  // Hosts check the types exactly: a revision and the (ia{sv}av) tree.
  QCOMPARE(reply.signature(), QStringLiteral("u(ia{sv}av)"));
  const auto root = qdbus_cast<dbus_menu::LayoutItem>(reply.arguments().at(1));
  QCOMPARE(root.id, 0);
  QCOMPARE(root.properties.value(QStringLiteral("children-display")).toString(),
           QStringLiteral("submenu"));

  // `has` names only the properties that must be there with these values; an entry may carry
  // others.
  struct Expected {
    QString label;
    QVariantMap has;
  };
  const QList<Expected> expected = {
      {QStringLiteral("Start at Login"),
       {{"toggle-type", QStringLiteral("checkmark")}, {"toggle-state", 1}, {"enabled", true}}},
      {QString(), {{"type", QStringLiteral("separator")}}},
      // Qt's "&" access key becomes "_", a real "_" is doubled.
      {QStringLiteral("Pa__use & _Go"), {{"enabled", false}}},
      {QStringLiteral("Quit"), {{"enabled", true}, {"visible", true}}},
  };
  // Checked before the loop below indexes the children by the same positions.
  QCOMPARE(root.children.size(), expected.size());
  // Repeated ids would collapse here and leave fewer than four; 0 belongs to the root.
  QSet<int> ids;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const QVariantMap& p = root.children[i].properties;
    ids.insert(root.children[i].id);
    QCOMPARE(p.value(QStringLiteral("label")).toString(), expected[i].label);
    for (auto it = expected[i].has.begin(); it != expected[i].has.end(); ++it) {
      QVERIFY2(p.value(it.key()) == it.value(), qPrintable(expected[i].label + " " + it.key()));
    }
    // Only the first entry is checkable, so a toggle type on another would show a tick that means
    // nothing.
    if (i != 0) QVERIFY(!p.contains(QStringLiteral("toggle-type")));
  }
  QCOMPARE(ids.size(), expected.size());
  QVERIFY(!ids.contains(0));

  // A host that names the properties it wants gets only those.
  const QList<dbus_menu::LayoutItem> labels = entries({QStringLiteral("label")});
  QCOMPARE(labels.size(), expected.size());
  QCOMPARE(labels[0].properties.keys(), QStringList{QStringLiteral("label")});
  const int quitId = idOf(labels, QStringLiteral("Quit"));
  const QDBusMessage group = call(QStringLiteral("GetGroupProperties"),
                                  {QVariant::fromValue(QList<int>{quitId, 999, quitId, quitId}),
                                   QStringList{QStringLiteral("label")}});
  QCOMPARE(group.signature(), QStringLiteral("a(ia{sv})"));
  const auto props = qdbus_cast<dbus_menu::ItemPropertiesList>(group.arguments().at(0));
  // Of the four ids asked for, Quit's three make one entry and the unknown 999 is left out without
  // an error.
  QCOMPARE(props.size(), 1);
  QCOMPARE(props[0].id, quitId);
  QCOMPARE(props[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit"));

  // The menu object's own properties.
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString(), MenuPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get.setArguments({Interface, QStringLiteral("Version")});
  const QDBusMessage version = client_->call(get, QDBus::BlockWithGui);
  // Properties.Get returns its value inside a variant, so it is unwrapped before the comparison.
  QCOMPARE(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);

  const QDBusMessage unknown = call(QStringLiteral("GetLayout"), {999, -1, QStringList()});
  QCOMPARE(unknown.type(), QDBusMessage::ErrorMessage);
}

void DBusMenuTest::clickedTriggersTheEntry() {
  const QList<dbus_menu::LayoutItem> list = entries();
  QSignalSpy quits(quit_, &QAction::triggered);
  QSignalSpy pauses(paused_, &QAction::triggered);
  // The arguments must have the bus types i, s, v and u: the data is wrapped as a variant, and 0u
  // keeps the timestamp unsigned.
  const auto send = [this](int id, const QString& event) {
    return call(QStringLiteral("Event"), {id, event, QVariant::fromValue(QDBusVariant(0)), 0u});
  };
  const auto click = [&send](int id) { return send(id, QStringLiteral("clicked")); };

  // Only a click triggers: a host sends these as the pointer moves and the
  // menu opens and closes.
  for (const char* label : {"Quit", "Start at Login"}) {
    for (const char* event : {"hovered", "opened", "closed"}) {
      QCOMPARE(send(idOf(list, QString::fromLatin1(label)), QString::fromLatin1(event)).type(),
               QDBusMessage::ReplyMessage);
    }
  }
  // A reply alone does not show that no trigger is still on its way, so the loop runs a while
  // before the counts are read.
  testing_support::spinEventLoop(100);
  QCOMPARE(quits.size(), 0);
  QVERIFY(login_->isChecked());

  QCOMPARE(click(idOf(list, QStringLiteral("Start at Login"))).type(), QDBusMessage::ReplyMessage);
  // Triggering a checkable action toggles it, so the tick set in init() goes away.
  QVERIFY(waitUntil([this] { return !login_->isChecked(); }));
  QCOMPARE(click(idOf(list, QStringLiteral("Quit"))).type(), QDBusMessage::ReplyMessage);
  QVERIFY(waitUntil([&] { return quits.size() == 1; }));
  // A disabled entry is not triggered, whatever a host sends.
  QCOMPARE(click(idOf(list, QStringLiteral("Pa__use & _Go"))).type(), QDBusMessage::ReplyMessage);
  QCOMPARE(click(999).type(), QDBusMessage::ErrorMessage);

  // The batched form: the ids it could not find come back.
  dbus_menu::EventList batch = {
      {idOf(list, QStringLiteral("Quit")), QStringLiteral("clicked"), QDBusVariant(0), 0},
      {999, QStringLiteral("clicked"), QDBusVariant(0), 0}};
  const QDBusMessage reply = call(QStringLiteral("EventGroup"), {QVariant::fromValue(batch)});
  QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
  // The call as a whole succeeds although one id is unknown; Quit's event is still carried out.
  QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().at(0)), QList<int>{999});
  QVERIFY(waitUntil([&] { return quits.size() == 2; }));
  testing_support::spinEventLoop(100);
  QCOMPARE(pauses.size(), 0);
  // One single click and one batched click make two; a third would mean an event was handled
  // twice.
  QCOMPARE(quits.size(), 2);
}

void DBusMenuTest::hostsHearOfAChangedTickAndOfNewEntries() {
  SignalLog log;
  for (const char* name : {"ItemsPropertiesUpdated", "LayoutUpdated"}) {
    QVERIFY(client_->connect(QString(), MenuPath, Interface, QString::fromLatin1(name), &log,
                             SLOT(record(QDBusMessage))));
  }
  // What the menu's own popup would show first: the tick as it is now.
  connect(menu_.get(), &QMenu::aboutToShow, login_, [this] { login_->setChecked(false); });
  const int loginId = idOf(entries(), QStringLiteral("Start at Login"));
  // Made after init() has finished polling, so it counts this test's calls alone: one AboutToShow
  // and one AboutToShowGroup make the 2 expected below.
  QSignalSpy shown(menu_.get(), &QMenu::aboutToShow);
  QCOMPARE(call(QStringLiteral("AboutToShow"), {0}).type(), QDBusMessage::ReplyMessage);
  QVERIFY(waitUntil([&] { return !log.messages.isEmpty(); }));
  // The batched form refreshes once, however often it names the root.
  const QDBusMessage group =
      call(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 999, 0, 0})});
  QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
  QCOMPARE(qdbus_cast<QList<int>>(group.arguments().value(1)), QList<int>{999});
  QCOMPARE(shown.size(), 2);
  // Taking it out leaves the log empty for the next wait. The group call adds nothing, because
  // clearing a tick that is already clear changes nothing.
  const QDBusMessage updated = log.messages.takeFirst();
  QCOMPARE(updated.member(), QStringLiteral("ItemsPropertiesUpdated"));
  QCOMPARE(updated.signature(), QStringLiteral("a(ia{sv})a(ias)"));
  const auto props = qdbus_cast<dbus_menu::ItemPropertiesList>(updated.arguments().at(0));
  QCOMPARE(props.size(), 1);
  QCOMPARE(props[0].id, loginId);
  QCOMPARE(props[0].properties.value(QStringLiteral("toggle-state")).toInt(), 0);

  // Two entries added at once: one new revision.
  const uint before =
      call(QStringLiteral("GetLayout"), {0, 0, QStringList()}).arguments().value(0).toUInt();
  // Both are added before the event loop runs again, so the exporter can announce them together.
  menu_->addAction(QStringLiteral("About"));
  menu_->addAction(QStringLiteral("Help"));
  QVERIFY(waitUntil([&] { return !log.messages.isEmpty(); }));
  // Leaves time for a second LayoutUpdated to arrive, which the size check would then catch.
  testing_support::spinEventLoop(100);
  QCOMPARE(log.messages.size(), 1);
  QCOMPARE(log.messages[0].member(), QStringLiteral("LayoutUpdated"));
  QCOMPARE(log.messages[0].arguments().value(0).toUInt(), before + 1);
  const QList<dbus_menu::LayoutItem> now = entries();
  // The four entries from init(), separator included, and the two new ones.
  QCOMPARE(now.size(), 6);
  QCOMPARE(now.last().properties.value(QStringLiteral("label")).toString(), QStringLiteral("Help"));
  // Ids stay with their entries.
  QCOMPARE(idOf(now, QStringLiteral("Start at Login")), loginId);
}

void DBusMenuTest::aRemovedEntryIsNoSuchEntry() {
  const int quitId = idOf(entries(), QStringLiteral("Quit"));
  // removeAction() does not delete the action, so the spy stays valid and would see a wrong
  // trigger.
  QSignalSpy quits(quit_, &QAction::triggered);
  // Taken out of the menu, the action itself still there.
  menu_->removeAction(quit_);
  QCOMPARE(idOf(entries(), QStringLiteral("Quit")), -1);
  const QDBusMessage layout = call(QStringLiteral("GetLayout"), {quitId, -1, QStringList()});
  QCOMPARE(layout.type(), QDBusMessage::ErrorMessage);
  // The text is compared as well, since a missing object or method would also give an
  // ErrorMessage.
  QCOMPARE(layout.errorMessage(), QStringLiteral("no such entry"));
  const QDBusMessage event =
      call(QStringLiteral("Event"),
           {quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  QCOMPARE(event.type(), QDBusMessage::ErrorMessage);
  QCOMPARE(event.errorMessage(), QStringLiteral("no such entry"));
  testing_support::spinEventLoop(100);
  QCOMPARE(quits.size(), 0);
}

// QMenu is a widget, so the tests need a full application object.
QTEST_MAIN(DBusMenuTest)
#include "dbus_menu_test.moc"
