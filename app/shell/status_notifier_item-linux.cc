// Our icon as a StatusNotifierItem on the session bus: the
// org.kde.StatusNotifierItem object, its icon pixmaps and tooltip as D-Bus
// structures, and its registration with the watcher there. Main thread only.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include "app/desktop/app_identity.h"
#include "app/desktop/console.h"
#include "app/shell/dbus_menu.h"
#include "app/shell/platform.h"
#include "app/shell/session_bus.h"
#include "app/shell/status_notifier_watch.h"

namespace platform {

// One image of the item's icon: ARGB32 pixels in network byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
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

Q_DECLARE_METATYPE(platform::SniPixmap)
Q_DECLARE_METATYPE(platform::SniToolTip)

namespace platform {

QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap) {
  out.beginStructure();
  out << pixmap.width << pixmap.height << pixmap.argb;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap) {
  in.beginStructure();
  in >> pixmap.width >> pixmap.height >> pixmap.argb;
  in.endStructure();
  return in;
}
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

const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString MenuPath = QStringLiteral("/MenuBar");

SniPixmaps toSniPixmaps(const QIcon& icon) {
  SniPixmaps out;
  for (const QSize& size : icon.availableSizes()) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{image.width(), image.height(), {}};
    pixmap.argb.resize(image.width() * image.height() * 4);
    auto* to = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x, to += 4) qToBigEndian<quint32>(line[x], to);
    }
    out.append(pixmap);
  }
  return out;
}

QString symbolicIconName() {
  return QString::fromLatin1(app_identity::DesktopId) + QStringLiteral("-symbolic");
}

// Where hosts find the symbolic icon when it is not in the system's icon
// theme: the bundle's Resources in the build tree, or the prefix's share/
// for an install outside the usual data folders.
QString iconThemePath() {
  const QString appDir = QCoreApplication::applicationDirPath();
  const QString file =
      QStringLiteral("/hicolor/scalable/apps/") + symbolicIconName() + QStringLiteral(".svg");
  for (const QString& candidate : {appDir + QStringLiteral("/../Resources/icons"),
                                   appDir + QStringLiteral("/../share/icons")}) {
    if (QFileInfo::exists(candidate + file)) return QDir::cleanPath(candidate);
  }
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
  QDBusObjectPath menu() const {
    return QDBusObjectPath(hasMenu_ ? MenuPath : QStringLiteral("/NO_DBUSMENU"));
  }
  void setHasMenu(bool hasMenu) { hasMenu_ = hasMenu; }

  void setPixmaps(SniPixmaps pixmaps) {
    pixmaps_ = std::move(pixmaps);
    emit NewIcon();
  }

 public slots:
  void Activate(int x, int y) { emit item_->activated(QPoint(x, y)); }
  void SecondaryActivate(int x, int y) { emit item_->activated(QPoint(x, y)); }
  void ContextMenu(int x, int y) { emit item_->contextMenuRequested(QPoint(x, y)); }
  void Scroll(int, const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifierItem* item_;
  QString themePath_;
  SniPixmaps pixmaps_;
  bool hasMenu_ = false;
};

class LinuxStatusNotifierItem : public StatusNotifierItem {
  Q_OBJECT

 public:
  LinuxStatusNotifierItem() : object_(this) {
    // A watcher that went knows no item when it comes back, even on the
    // same connection (GNOME Shell turning its extensions off and on around
    // a locked screen): the next show() registers again.
    watcherGone_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    watcherGone_.addWatchedService(WatcherService);
    watcherGone_.setConnection(SessionBus::instance().connection());
    connect(&watcherGone_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { registeredWith_.clear(); });
    // A new connection has none of our objects or names: put them there,
    // and register again.
    connect(&SessionBus::instance(), &SessionBus::connected, this, [this] {
      exported_ = false;
      registeredWith_.clear();
      watcherGone_.setConnection(SessionBus::instance().connection());
      if (shown_) show();
    });
  }

  ~LinuxStatusNotifierItem() override { hide(); }

  void show() override {
    shown_ = true;
    QDBusConnection bus = SessionBus::instance().connection();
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
      if (!exported_) {
        consoleLog(QStringLiteral("Could not put the Quimble icon on the session bus: %1")
                       .arg(bus.lastError().message()));
        return;
      }
    }
    const QString watcher = bus.interface()->serviceOwner(WatcherService).value();
    if (watcher.isEmpty() || watcher == registeredWith_) return;
    registeredWith_ = watcher;
    QDBusMessage call =
        QDBusMessage::createMethodCall(WatcherService, WatcherPath, WatcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    // By the item's path, so the watcher takes our connection for the item.
    // Named by a well-known name of its own instead, GNOME's AppIndicator
    // extension also follows that name's owner, and when the owner's answer
    // comes after it has read the item's properties it forgets Id and Menu,
    // fails to read them again and drops the icon a second after showing it.
    call << ItemPath;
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
    shown_ = false;
    if (!exported_) return;
    // Hidden where no host shows it (the tray went): a watcher keeps its
    // entry until our connection goes, and a host that comes later finds
    // the item there again once show() has put it back.
    QDBusConnection bus = SessionBus::instance().connection();
    bus.unregisterObject(ItemPath);
    bus.unregisterObject(MenuPath);
    exported_ = false;
    registeredWith_.clear();
  }

  void setIcon(const QIcon& pixmaps) override { object_.setPixmaps(toSniPixmaps(pixmaps)); }

  void setMenu(QMenu* menu) override {
    menu_ = menu != nullptr ? std::make_unique<dbus_menu::Exporter>(menu) : nullptr;
    object_.setHasMenu(menu_ != nullptr);
  }

 private:
  ItemObject object_;
  std::unique_ptr<dbus_menu::Exporter> menu_;
  bool shown_ = false;
  bool exported_ = false;
  QString registeredWith_;
  QDBusServiceWatcher watcherGone_;
};

}  // namespace

// The item's D-Bus types are registered once, before the first item goes on
// the bus.
std::unique_ptr<StatusNotifierItem> createStatusNotifierItem() {
  static const bool registered = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    return true;
  }();
  (void)registered;
  return std::make_unique<LinuxStatusNotifierItem>();
}

}  // namespace platform

#include "status_notifier_item-linux.moc"
