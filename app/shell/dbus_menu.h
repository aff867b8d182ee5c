// DBusMenu: a QMenu on the session bus as a com.canonical.dbusmenu object,
// the menu a StatusNotifierItem names in its Menu property. Tray hosts
// (KDE Plasma, GNOME's AppIndicator extension, Xfce, LXQt, Waybar) draw the
// item's right-click menu from it themselves rather than calling the item's
// ContextMenu.
//
// It serves the menu's actions as entries, in order (a checkable action as
// a check entry, a separator as one), sends a "clicked" event from the host
// to the action's trigger(), runs the menu's aboutToShow() when a host is
// about to show it (so a tick follows what is really there), and tells
// hosts when an entry changes. Submenus are not served. A group call names
// each entry once in its reply, and one naming more than 1024 ids or events
// is refused with a LimitsExceeded error.
//
// Main thread only; the menu must outlive the object.
#ifndef QUIMBLE_APP_SHELL_DBUS_MENU_H_
#define QUIMBLE_APP_SHELL_DBUS_MENU_H_

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

namespace dbus_menu {

// One entry and, for the root, its children: (ia{sv}av) on the bus.
struct LayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<LayoutItem> children;
};
// An entry's properties: (ia{sv}).
struct ItemProperties {
  int id = 0;
  QVariantMap properties;
};
using ItemPropertiesList = QList<ItemProperties>;
// Properties an entry no longer has: (ias).
struct RemovedProperties {
  int id = 0;
  QStringList names;
};
using RemovedPropertiesList = QList<RemovedProperties>;
// One event of EventGroup: (isvu).
struct Event {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using EventList = QList<Event>;

QDBusArgument& operator<<(QDBusArgument& out, const LayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& in, LayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& out, const ItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& in, ItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& out, const RemovedProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& in, RemovedProperties& item);
QDBusArgument& operator<<(QDBusArgument& out, const Event& event);
const QDBusArgument& operator>>(const QDBusArgument& in, Event& event);

// Registers the types above with QtDBus, the first time it is called;
// call before exporting. Main thread only.
void registerTypes();

// The object to export at a path of the item's choosing, with
// ExportAllSlots | ExportAllSignals | ExportAllProperties.
class Exporter : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  explicit Exporter(QMenu* menu, QObject* parent = nullptr);

  uint version() const { return 3; }
  QString textDirection() const;
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 dbus_menu::LayoutItem& layout);
  dbus_menu::ItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                   const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const dbus_menu::EventList& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 signals:
  void ItemsPropertiesUpdated(const dbus_menu::ItemPropertiesList& updatedProps,
                              const dbus_menu::RemovedPropertiesList& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The entry's id, given at first sight and kept while the action lives.
  int idOf(QAction* action);
  QAction* actionOf(int id) const;
  QVariantMap propertiesOf(int id, const QStringList& names) const;
  bool handleEvent(int id, const QString& eventId);
  // Whether a call naming `count` ids or events is too large; if so, its
  // caller gets a LimitsExceeded error.
  bool refuseIfTooMany(qsizetype count);
  void layoutChanged();

  QPointer<QMenu> menu_;
  QHash<QAction*, int> ids_;
  QHash<int, QPointer<QAction>> actions_;
  int nextId_ = 1;
  uint revision_ = 1;
  bool layoutUpdatePending_ = false;
};

}  // namespace dbus_menu

Q_DECLARE_METATYPE(dbus_menu::LayoutItem)
Q_DECLARE_METATYPE(dbus_menu::ItemProperties)
Q_DECLARE_METATYPE(dbus_menu::RemovedProperties)
Q_DECLARE_METATYPE(dbus_menu::Event)

#endif  // QUIMBLE_APP_SHELL_DBUS_MENU_H_
