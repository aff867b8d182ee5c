// The trays of a Linux desktop: an XEmbed tray (the owner of the X selection
// _NET_SYSTEM_TRAY_S<screen>) and a StatusNotifier watcher on the session
// bus, both followed by events; and the icon as a StatusNotifierItem of our
// own. Main thread only.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QtEndian>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/desktop/app_identity.h"
#include "app/desktop/console.h"
#include "app/platform.h"
#include "app/shell/dbus_menu.h"

namespace platform {
namespace {

// Tells the application which trays the desktop offers and puts its icon on the session bus for
// one of them. LinuxTrayWatch joins two sources, XTraySelection for X11 and the watcher's bus name
// for D-Bus, and emits changed() after updating its state, so a receiver can read the getters at
// once. LinuxStatusNotifierItem exports an ItemObject and a menu, claims a bus name and registers
// it with the watcher; clicks come back through ItemObject's slots as signals of the item. The two
// halves share no state, so the caller has to call show() again when another watcher appears.
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString MenuPath = QStringLiteral("/MenuBar");

// The X tray selection's owner, followed through XFixes selection events on
// a connection of our own.
class XTraySelection {
 public:
  // Subscribes first and reads the owner last. onChange is not called from here, so the creator
  // reads owned() for the starting state. Without a connection owned() stays false; without XFixes
  // it keeps the first answer.
  explicit XTraySelection(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_) != 0) {
      // xcb_connect returns an object even when it fails, and that object still has to be
      // released.
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return;
    }
    // The tray host of screen N owns _NET_SYSTEM_TRAY_S<N> (System Tray
    // Protocol); the selection is released when the host goes.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom != nullptr) {
      selection_ = atom->atom;
      free(atom);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the root window of the default screen: none for screen 0, two for screen 2. The
    // selection events are requested on that root.
    for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (xfixes != nullptr && xfixes->present && it.rem > 0) {
      // The extension answers only clients that said which version they speak.
      free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0),
                                          nullptr));
      // The server assigns extension event codes at run time, so the code is the extension's base
      // plus the event's offset.
      notifyEvent_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
      // The last two masks cover a tray host that exits or crashes without giving up the selection
      // itself.
      xcb_xfixes_select_selection_input(
          connection_, it.data->root, selection_,
          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      xcb_flush(connection_);
      notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                    QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    // Asked after subscribing: a change before this query is already in the answer, and a later
    // one arrives as an event.
    owned_ = queryOwned();
  }

  ~XTraySelection() {
    // The notifier watches the connection's descriptor, which xcb_disconnect closes, so it has to
    // go first.
    notifier_.reset();
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  bool owned() const { return owned_; }

 private:
  // Makes a round trip to the server. A missing connection, an unknown atom or a failed reply all
  // count as no tray.
  bool queryOwned() {
    if (connection_ == nullptr || selection_ == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    if (reply == nullptr) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
  }

  void drain() {
    bool seen = false;
    // Takes every queued event, because xcb may read several from the socket at once and the
    // notifier reports only the socket, not xcb's queue.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The top bit of response_type marks events sent by another client; masking it leaves the
      // event code.
      seen = seen || (event->response_type & 0x7f) == notifyEvent_;
      free(event);
    }
    // A broken connection stays broken and its socket can stay readable, so the notifier is
    // switched off to keep drain() from being called over and over.
    if (xcb_connection_has_error(connection_) != 0) {
      // The X server went; so did its tray.
      notifier_->setEnabled(false);
      if (owned_) {
        owned_ = false;
        onChange_();
      }
      return;
    }
    if (!seen) return;
    // The events only prompt a new question. When one host replaces another, owned_ is true before
    // and after, and onChange_ is not called.
    const bool owned = queryOwned();
    if (owned != owned_) {
      owned_ = owned;
      onChange_();
    }
  }

  std::function<void()> onChange_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  int notifyEvent_ = -1;
  bool owned_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Keeps the X11 and D-Bus answers separately. Either source may be absent: no XTraySelection
// unless Qt runs on X11, and no watcher state without a session bus.
class LinuxTrayWatch : public TrayWatch {
  Q_OBJECT

 public:
  LinuxTrayWatch() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      xTray_ = std::make_unique<XTraySelection>([this] { emit changed(); });
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    services_ = new QDBusServiceWatcher(WatcherService, bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    // The new owner is empty when the service leaves the bus, which watcherIs() takes as no
    // watcher.
    connect(services_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { watcherIs(owner); });
    // Both host signals lead to a question instead of setting host_ directly: when one of two
    // hosts unregisters, the watcher still has one.
    bus.connect(WatcherService, WatcherPath, WatcherInterface,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(askForHost()));
    bus.connect(WatcherService, WatcherPath, WatcherInterface,
                QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(askForHost()));
    // Picks up a watcher that was running already. With none the owner is empty, equals watcher_
    // and changes nothing. The caller of watchTrays() cannot be connected yet, so it has to read
    // the getters once itself.
    watcherIs(bus.interface()->serviceOwner(WatcherService).value());
  }

  bool statusNotifierHost() const override { return !watcher_.isEmpty() && host_; }
  bool systemTray() const override { return xTray_ != nullptr && xTray_->owned(); }
  // Looks at watcher_, not host_, and does not need a tray owner. On X11 with no watcher and no
  // owner this is true while systemTray() is false; a watcher without a host already makes it
  // false.
  bool systemTrayIconWouldDock() const override { return xTray_ != nullptr && watcher_.isEmpty(); }

 private slots:
  // A watcher with no host shows nothing; ask it whether one is there.
  void askForHost() {
    if (watcher_.isEmpty()) return;
    QDBusMessage get = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << WatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    // Remembers which watcher was asked. If :1.20 is replaced by :1.45 before the reply comes, the
    // late answer is dropped, since watcherIs() has already asked the new one.
    const QString asked = watcher_;
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, asked](QDBusPendingCallWatcher* w) {
              w->deleteLater();
              if (asked != watcher_) return;
              QDBusPendingReply<QDBusVariant> reply = *w;
              // A watcher that does not say is taken at its word that it has a host.
              const bool host = reply.isError() || reply.value().variant().toBool();
              if (host != host_) {
                host_ = host;
                emit changed();
              }
            });
  }

 private:
  // Takes the watcher's unique name, so a restart under the same well-known name still counts as a
  // change. host_ falls back to false until the new watcher answers, and askForHost() returns at
  // once if there is none.
  void watcherIs(const QString& owner) {
    if (owner == watcher_) return;
    watcher_ = owner;
    host_ = false;
    emit changed();
    askForHost();
  }

  std::unique_ptr<XTraySelection> xTray_;
  QDBusServiceWatcher* services_ = nullptr;
  QString watcher_;  // the watcher's unique bus name; empty when there is none
  bool host_ = false;
};

}  // namespace

// One image of the item's icon: ARGB32 pixels in network byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
  // Holds width * height * 4 bytes, row after row without padding.
  QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
  QString iconName;
  SniPixmaps pixmaps;
  QString title;
  QString text;
};

}  // namespace platform

// The macro specialises a Qt template and has to stand at global scope, which is why namespace
// platform is closed here and reopened below. SniPixmaps needs no declaration, being a QList of a
// declared type.
Q_DECLARE_METATYPE(platform::SniPixmap)
Q_DECLARE_METATYPE(platform::SniToolTip)

namespace platform {

// The order of the fields is the wire format, D-Bus signature (iiay); the reading operator has to
// use the same order.
QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap) {
  out.beginStructure();
  out << pixmap.width << pixmap.height << pixmap.argb;
  out.endStructure();
  return out;
}
// qDBusRegisterMetaType needs both directions, even for a type used in read-only properties.
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap) {
  in.beginStructure();
  in >> pixmap.width >> pixmap.height >> pixmap.argb;
  in.endStructure();
  return in;
}
// Gives the signature (sa(iiay)ss), with each pixmap written by the operator above.
QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& tip) {
  out.beginStructure();
  out << tip.iconName << tip.pixmaps << tip.title << tip.text;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& tip) {
  in.beginStructure();
  in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
  in.endStructure();
  return in;
}

namespace {

// Makes one entry for each size the icon lists, so an icon that lists none gives an empty result.
// Dimensions come from the rendered image, not the requested size, to match the bytes sent. A 22
// by 22 image takes 1936 bytes.
SniPixmaps toSniPixmaps(const QIcon& icon) {
  SniPixmaps out;
  for (const QSize& size : icon.availableSizes()) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{image.width(), image.height(), {}};
    pixmap.argb.resize(image.width() * image.height() * 4);
    auto* to = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      // Writes each pixel as A, R, G, B whatever the machine's byte order: opaque red, 0xFFFF0000,
      // becomes FF FF 00 00.
      for (int x = 0; x < image.width(); ++x, to += 4) qToBigEndian<quint32>(line[x], to);
    }
    out.append(pixmap);
  }
  return out;
}

QString symbolicIconName() {
  return QString::fromLatin1(app_identity::kDesktopId) + QStringLiteral("-symbolic");
}

// Where hosts find the symbolic icon when it is not in the system's icon
// theme: the bundle's Resources in the build tree, or the prefix's share/
// for an install outside the usual data folders.
QString iconThemePath() {
  // Returns the folder that contains hicolor, not the icon's own folder, and the first candidate
  // holding the file wins. With the program in /opt/x/bin, the second candidate comes back as
  // /opt/x/share/icons.
  const QString appDir = QCoreApplication::applicationDirPath();
  const QString file =
      QStringLiteral("/hicolor/scalable/apps/") + symbolicIconName() + QStringLiteral(".svg");
  for (const QString& candidate : {appDir + QStringLiteral("/../Resources/icons"),
                                   appDir + QStringLiteral("/../share/icons")}) {
    if (QFileInfo::exists(candidate + file)) return QDir::cleanPath(candidate);
  }
  // An empty path leaves the host to search its own themes.
  return {};
}

// What goes on the bus: the org.kde.StatusNotifierItem interface.
class ItemObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ iconThemePath)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(platform::SniPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ empty)
  Q_PROPERTY(platform::SniPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ empty)
  Q_PROPERTY(platform::SniPixmaps AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ empty)
  Q_PROPERTY(platform::SniToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  // The theme folder is looked up once, here. The qualified name is needed because the member
  // function iconThemePath() hides the free one.
  explicit ItemObject(StatusNotifierItem* item)
      : item_(item), themePath_(platform::iconThemePath()) {}

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return QStringLiteral("quimble"); }
  QString title() const { return QStringLiteral("Quimble"); }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString iconThemePath() const { return themePath_; }
  QString iconName() const { return symbolicIconName(); }
  SniPixmaps iconPixmap() const { return pixmaps_; }
  QString empty() const { return {}; }
  SniPixmaps noPixmaps() const { return {}; }
  SniToolTip toolTip() const { return {{}, {}, title(), {}}; }
  // Clicks open the panel. Hosts draw the menu from the dbusmenu object
  // at Menu; the few that call ContextMenu instead get ours popped up.
  bool itemIsMenu() const { return false; }
  // A D-Bus object path may not be empty, so having no menu is expressed by a path at which
  // nothing is exported here.
  QDBusObjectPath menu() const {
    return QDBusObjectPath(hasMenu_ ? MenuPath : QStringLiteral("/NO_DBUSMENU"));
  }
  void setHasMenu(bool hasMenu) { hasMenu_ = hasMenu; }

  // NewIcon carries no data and hosts read the property back, so the pixmaps have to be stored
  // before the signal goes out.
  void setPixmaps(SniPixmaps pixmaps) {
    pixmaps_ = std::move(pixmaps);
    emit NewIcon();
  }

 public slots:
  // The slots are exported under their C++ names, so renaming one changes the bus interface. Main
  // and secondary clicks both emit activated().
  void Activate(int x, int y) { emit item_->activated(QPoint(x, y)); }
  void SecondaryActivate(int x, int y) { emit item_->activated(QPoint(x, y)); }
  void ContextMenu(int x, int y) { emit item_->contextMenuRequested(QPoint(x, y)); }
  // Does nothing, but its presence gives a scrolling host a normal reply instead of an
  // unknown-method error.
  void Scroll(int, const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  // Not owned: it points to the object that holds this one as a member and so outlives it.
  StatusNotifierItem* item_;
  QString themePath_;
  SniPixmaps pixmaps_;
  bool hasMenu_ = false;
};

class LinuxStatusNotifierItem : public StatusNotifierItem {
  Q_OBJECT

 public:
  // For process 4321 the name is org.kde.StatusNotifierItem-4321-1. Name and object path are the
  // same for every instance in a process, so show one at a time.
  LinuxStatusNotifierItem()
      : object_(this),
        service_(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid())) {}

  // Runs while object_ and menu_ still exist, so they leave the bus before they are destroyed.
  ~LinuxStatusNotifierItem() override { hide(); }

  // May be called repeatedly: the export happens once, and registration once per watcher. With no
  // watcher the item stays exported, and a later call registers it.
  void show() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!exported_) {
      exported_ =
          bus.registerObject(ItemPath, &object_,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties);
      // The menu first: a host reads Menu as soon as the item registers.
      if (exported_ && menu_ != nullptr) {
        exported_ =
            bus.registerObject(MenuPath, menu_.get(),
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                   QDBusConnection::ExportAllProperties);
      }
      // The name is claimed after the objects are in place, so whoever sees it can already read
      // them.
      if (!exported_ || !bus.registerService(service_)) {
        consoleLog(QStringLiteral("Could not put the Quimble icon on the session bus: %1")
                       .arg(bus.lastError().message()));
        return;
      }
    }
    const QString watcher = bus.interface()->serviceOwner(WatcherService).value();
    if (watcher.isEmpty() || watcher == registeredWith_) return;
    // Set before the reply arrives, so a second show() in the meantime does not register twice.
    registeredWith_ = watcher;
    QDBusMessage call =
        QDBusMessage::createMethodCall(WatcherService, WatcherPath, WatcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    // Watchers given a bus name look for the item at the conventional path, which ItemPath has to
    // match.
    call << service_;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      if (w->isError()) {
        consoleLog(
            QStringLiteral("The tray did not take the Quimble icon: %1").arg(w->error().message()));
      }
    });
  }

  void hide() override {
    if (!exported_) return;
    // The watcher drops the item when its name goes.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(service_);
    bus.unregisterObject(ItemPath);
    bus.unregisterObject(MenuPath);
    exported_ = false;
    // Forgetting the watcher lets the next show() register again, even with the same one.
    registeredWith_.clear();
  }

  void setIcon(const QIcon& pixmaps) override { object_.setPixmaps(toSniPixmaps(pixmaps)); }

  // Call it before show(), which exports the menu object only together with the item.
  void setMenu(QMenu* menu) override {
    menu_ = menu != nullptr ? std::make_unique<dbus_menu::Exporter>(menu) : nullptr;
    object_.setHasMenu(menu_ != nullptr);
  }

 private:
  ItemObject object_;
  std::unique_ptr<dbus_menu::Exporter> menu_;
  QString service_;
  bool exported_ = false;
  // Unique name of the watcher last asked to take the icon; empty when show() still has to ask
  // one.
  QString registeredWith_;
};

}  // namespace

std::unique_ptr<TrayWatch> watchTrays() {
  qDBusRegisterMetaType<SniPixmap>();
  qDBusRegisterMetaType<SniPixmaps>();
  qDBusRegisterMetaType<SniToolTip>();
  return std::make_unique<LinuxTrayWatch>();
}

// Qt can marshal the icon and tooltip properties only once their types are registered, so this
// comes before any export. Registering again after watchTrays() is harmless.
std::unique_ptr<StatusNotifierItem> createStatusNotifierItem() {
  qDBusRegisterMetaType<SniPixmap>();
  qDBusRegisterMetaType<SniPixmaps>();
  qDBusRegisterMetaType<SniToolTip>();
  return std::make_unique<LinuxStatusNotifierItem>();
}

}  // namespace platform

#include "tray-linux.moc"
