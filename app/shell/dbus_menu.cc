/*
 * Exports one QMenu over D-Bus in the dbusmenu form, so that a tray host can draw the menu itself
 * and send clicks back. The stream operators at the top turn the message types into D-Bus
 * structures, and registerTypes() must run before any of them travel, which the Exporter's
 * constructor sees to. Each action gets a number on first sight, with 0 standing for the menu
 * itself; requests go from number to action and then to a property map read afresh from the
 * action. In the other direction, an event filter on the menu turns action changes into signals,
 * with layout changes gathered under a rising revision number.
 */
#include "app/shell/dbus_menu.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusError>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QSet>
#include <QTimer>

namespace dbus_menu {

QDBusArgument& operator<<(QDBusArgument& out, const LayoutItem& item) {
  out.beginStructure();
  out << item.id << item.properties;
  // The children are variants, each holding a (ia{sv}av) again.
  out.beginArray(qMetaTypeId<QDBusVariant>());
  // Wrapping the child in a variant makes QtDBus come back to this operator for it, so a tree of
  // any depth is written by recursion.
  for (const LayoutItem& child : item.children) out << QDBusVariant(QVariant::fromValue(child));
  out.endArray();
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, LayoutItem& item) {
  in.beginStructure();
  in >> item.id >> item.properties;
  // The loop below appends, so children left from an earlier use of `item` must go first.
  item.children.clear();
  in.beginArray();
  while (!in.atEnd()) {
    QDBusVariant child;
    in >> child;
    // The cast runs this same operator on the nested structure, one call for each level.
    item.children.append(qdbus_cast<LayoutItem>(child.variant()));
  }
  in.endArray();
  in.endStructure();
  return in;
}
// The fields must be written in the order the matching reader takes them; D-Bus structures carry
// no field names.
QDBusArgument& operator<<(QDBusArgument& out, const ItemProperties& item) {
  out.beginStructure();
  out << item.id << item.properties;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ItemProperties& item) {
  in.beginStructure();
  in >> item.id >> item.properties;
  in.endStructure();
  return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const RemovedProperties& item) {
  out.beginStructure();
  out << item.id << item.names;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, RemovedProperties& item) {
  in.beginStructure();
  in >> item.id >> item.names;
  in.endStructure();
  return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const Event& event) {
  out.beginStructure();
  out << event.id << event.eventId << event.data << event.timestamp;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Event& event) {
  in.beginStructure();
  in >> event.id >> event.eventId >> event.data >> event.timestamp;
  in.endStructure();
  return in;
}

// Every Exporter calls this; the flag makes later calls return at once.
void registerTypes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  qDBusRegisterMetaType<LayoutItem>();
  qDBusRegisterMetaType<ItemProperties>();
  qDBusRegisterMetaType<ItemPropertiesList>();
  qDBusRegisterMetaType<RemovedProperties>();
  qDBusRegisterMetaType<RemovedPropertiesList>();
  qDBusRegisterMetaType<Event>();
  qDBusRegisterMetaType<EventList>();
  qDBusRegisterMetaType<QList<int>>();
  // QtDBus finds the types of signals and slots by the names they are
  // declared with.
  qRegisterMetaType<ItemPropertiesList>("dbus_menu::ItemPropertiesList");
  qRegisterMetaType<RemovedPropertiesList>("dbus_menu::RemovedPropertiesList");
  qRegisterMetaType<EventList>("dbus_menu::EventList");
}

namespace {

// Qt marks an access key with "&" ("&&" is a real one); dbusmenu with "_"
// ("__" is a real one).
QString dbusMenuLabel(const QString& text) {
  // For example "Save &As" becomes "Save _As", "A && B" becomes "A & B", and "a_b" becomes "a__b".
  // A lone "&" at the very end marks nothing and is kept as it is.
  QString label;
  label.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('_')) {
      label += QStringLiteral("__");
    } else if (c == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;
      if (text[i] != QLatin1Char('&')) label += QLatin1Char('_');
      label += text[i];
    } else {
      label += c;
    }
  }
  return label;
}

QVariantMap actionProperties(const QAction* action) {
  QVariantMap p;
  p.insert(QStringLiteral("visible"), action->isVisible());
  // A separator stops here, so it carries no label, enabled or toggle keys.
  if (action->isSeparator()) {
    p.insert(QStringLiteral("type"), QStringLiteral("separator"));
    return p;
  }
  p.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
  p.insert(QStringLiteral("enabled"), action->isEnabled());
  if (action->isCheckable()) {
    const QActionGroup* group = action->actionGroup();
    // Being in a group is not enough: a group with no exclusion lets several entries be ticked,
    // which is a checkmark's behaviour.
    const bool radio =
        group != nullptr && group->exclusionPolicy() != QActionGroup::ExclusionPolicy::None;
    p.insert(QStringLiteral("toggle-type"),
             radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
    p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
  }
  // Only an icon with a theme name can be sent this way; for one made from a pixmap alone the key
  // is left out.
  if (!action->icon().name().isEmpty()) {
    p.insert(QStringLiteral("icon-name"), action->icon().name());
  }
  return p;
}

// A host names each entry once, and the menu has a handful: a call naming
// more is refused, so that no peer can make a reply past the bus's limits
// (the bus would drop our connection) or hold the main thread.
constexpr qsizetype MaxIdsPerCall = 1024;

// `ids` without repeats, in the order they first come.
QList<int> distinct(const QList<int>& ids) {
  // For example 3, 1, 3 gives 3, 1.
  QList<int> out;
  QSet<int> seen;
  for (int id : ids) {
    if (!seen.contains(id)) {
      seen.insert(id);
      out.append(id);
    }
  }
  return out;
}

// An empty `names` asks for everything. A name the entry lacks is skipped, which is how
// GetProperty() detects it.
QVariantMap only(const QVariantMap& all, const QStringList& names) {
  if (names.isEmpty()) return all;
  QVariantMap some;
  for (const QString& name : names) {
    if (auto it = all.find(name); it != all.end()) some.insert(name, it.value());
  }
  return some;
}

}  // namespace

Exporter::Exporter(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {
  registerTypes();
  menu->installEventFilter(this);
  for (QAction* action : menu->actions()) idOf(action);
}

QString Exporter::textDirection() const {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                               : QStringLiteral("ltr");
}

// Numbers are never given out twice, so a host holding an old one cannot reach a different action
// by it.
int Exporter::idOf(QAction* action) {
  if (auto it = ids_.constFind(action); it != ids_.constEnd()) return it.value();
  const int id = nextId_++;
  ids_.insert(action, id);
  actions_.insert(id, action);
  // Both maps must forget a deleted action: a new one could be allocated at the same address and
  // would otherwise inherit its number. The pointer serves only as a key here.
  connect(action, &QObject::destroyed, this, [this, action, id] {
    ids_.remove(action);
    actions_.remove(id);
  });
  return id;
}

// Null for an unknown number, a deleted action, or a live action that has been taken out of the
// menu. The last keeps its number in the maps and answers to it again if put back.
QAction* Exporter::actionOf(int id) const {
  const QPointer<QAction> action = actions_.value(id);
  return action && menu_ && menu_->actions().contains(action.data()) ? action.data() : nullptr;
}

QVariantMap Exporter::propertiesOf(int id, const QStringList& names) const {
  if (id == 0) {
    return only({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
  }
  const QAction* action = actionOf(id);
  return action != nullptr ? only(actionProperties(action), names) : QVariantMap();
}

uint Exporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         LayoutItem& layout) {
  if (parentId != 0 && actionOf(parentId) == nullptr) {
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such entry"));
    return revision_;
  }
  layout = {parentId, propertiesOf(parentId, propertyNames), {}};
  // Entries are sent without children of their own, so a depth of 1 and a negative (unlimited)
  // depth give the same result; 0 gives the root alone.
  if (parentId == 0 && recursionDepth != 0 && menu_) {
    for (QAction* action : menu_->actions()) {
      const int id = idOf(action);
      layout.children.append({id, propertiesOf(id, propertyNames), {}});
    }
  }
  return revision_;
}

// True means the error reply has been sent and the caller must stop. 1024 passes and 1025 does
// not; callers count before dropping repeats.
bool Exporter::refuseIfTooMany(qsizetype count) {
  if (count <= MaxIdsPerCall) return false;
  if (calledFromDBus())
    sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too many entries"));
  return true;
}

ItemPropertiesList Exporter::GetGroupProperties(const QList<int>& ids,
                                                const QStringList& propertyNames) {
  ItemPropertiesList out;
  if (refuseIfTooMany(ids.size())) return out;
  QList<int> wanted = distinct(ids);
  if (wanted.isEmpty() && menu_) {
    // No ids: every entry.
    wanted.append(0);
    for (QAction* action : menu_->actions()) wanted.append(idOf(action));
  }
  for (int id : wanted) {
    // Unknown numbers are left out without an error, so the reply can be shorter than the request.
    if (id == 0 || actionOf(id) != nullptr) out.append({id, propertiesOf(id, propertyNames)});
  }
  return out;
}

QDBusVariant Exporter::GetProperty(int id, const QString& name) {
  const QVariantMap p = propertiesOf(id, {name});
  if (!p.contains(name)) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property"));
    // A D-Bus variant cannot be empty, so a placeholder goes back beside the error.
    return QDBusVariant(QVariant(0));
  }
  return QDBusVariant(p.value(name));
}

// False means only that the entry does not exist. A click on a disabled entry or a separator, or
// an event of another kind, is accepted and does nothing.
bool Exporter::handleEvent(int id, const QString& eventId) {
  if (id == 0) {
    if (!menu_) return false;
    // The host opened or closed the menu: as the menu's own signals say.
    if (eventId == QLatin1String("opened")) emit menu_->aboutToShow();
    if (eventId == QLatin1String("closed")) emit menu_->aboutToHide();
    return true;
  }
  QAction* action = actionOf(id);
  if (action == nullptr) return false;
  if (eventId == QLatin1String("clicked") && action->isEnabled() && !action->isSeparator()) {
    // After the reply: the action may quit the app.
    QTimer::singleShot(0, action, [action = QPointer<QAction>(action)] {
      if (action) action->trigger();
    });
  }
  return true;
}

void Exporter::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
  if (!handleEvent(id, eventId) && calledFromDBus()) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such entry"));
  }
}

QList<int> Exporter::EventGroup(const EventList& events) {
  QList<int> idErrors;
  if (refuseIfTooMany(events.size())) return idErrors;
  // Events are handled in order and repeats are kept, since two clicks on one entry are two
  // clicks.
  for (const dbus_menu::Event& event : events) {
    if (!handleEvent(event.id, event.eventId)) idErrors.append(event.id);
  }
  return idErrors;
}

bool Exporter::AboutToShow(int id) {
  if (id != 0) return false;
  if (!menu_) return false;
  const uint before = revision_;
  // What the menu's own popup would do first: refresh what it shows.
  emit menu_->aboutToShow();
  // Actions added or removed by the signal's slots only set the pending flag, as the revision
  // moves later from the event loop. Comparing revisions covers a slot that ran the event loop
  // itself. Changed properties do not count here; they have their own signal.
  return layoutUpdatePending_ || revision_ != before;
}

QList<int> Exporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  QList<int> updatesNeeded;
  if (refuseIfTooMany(ids.size())) return updatesNeeded;
  // Once each: the root's refresh runs the menu's aboutToShow().
  for (int id : distinct(ids)) {
    // With 0, 0, 5 where 5 is unknown, the menu is refreshed once and 5 lands in `idErrors`.
    if (id != 0 && actionOf(id) == nullptr) {
      idErrors.append(id);
    } else if (AboutToShow(id)) {
      updatesNeeded.append(id);
    }
  }
  return updatesNeeded;
}

bool Exporter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menu_) {
    switch (event->type()) {
      case QEvent::ActionChanged: {
        QAction* action = static_cast<QActionEvent*>(event)->action();
        const int id = idOf(action);
        // The event does not tell which property changed, so the whole map is sent.
        emit ItemsPropertiesUpdated({{id, propertiesOf(id, {})}}, {});
        break;
      }
      case QEvent::ActionAdded:
      case QEvent::ActionRemoved:
        layoutChanged();
        break;
      default:
        break;
    }
  }
  // The event is only observed, and still reaches the menu.
  return QObject::eventFilter(watched, event);
}

void Exporter::layoutChanged() {
  if (layoutUpdatePending_) return;
  layoutUpdatePending_ = true;
  // Several changes at once make one new revision.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signal, so a change made while it is delivered schedules another round.
    // The revision rises first too, so a GetLayout() made in answer returns the announced number.
    // Three actions added in a row at revision 4 thus give one signal, with 5.
    layoutUpdatePending_ = false;
    ++revision_;
    emit LayoutUpdated(revision_, 0);
  });
}

}  // namespace dbus_menu
