/*
 * Gives Qt's accessibility layer two nodes of its own: a root whose children are the visible
 * windows, and a slider that reports scaled values instead of raw positions. install() registers
 * factory(), which Qt calls with a class name and an object; null leaves the object to other
 * factories. A slider needs both scale properties set before its interface is first requested,
 * because Qt caches the node it gets.
 */
#include "app/desktop/accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QSlider>
#include <QWidget>
#include <cmath>

namespace accessibility {
namespace {

// The visible top-level widgets, popups included, in a stable order.
QWidgetList visibleWindows() {
  QWidgetList windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isWindow() && w->isVisible() && w->windowType() != Qt::Desktop) windows.append(w);
  }
  return windows;
}

class ApplicationNode : public QAccessibleObject {
 public:
  ApplicationNode() : QAccessibleObject(qApp) {}

  QAccessibleInterface* parent() const override { return nullptr; }
  int childCount() const override { return static_cast<int>(visibleWindows().size()); }
  // The window list is rebuilt on every call, so an index holds only until a window is shown or
  // hidden.
  QAccessibleInterface* child(int index) const override {
    const QWidgetList windows = visibleWindows();
    if (index < 0 || index >= windows.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(windows.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    // An object that is not a widget casts to null, which is not in the list, so the result is -1.
    return static_cast<int>(visibleWindows().indexOf(qobject_cast<QWidget*>(child->object())));
  }
  QAccessibleInterface* focusChild() const override {
    QWidget* window = QApplication::activePopupWidget();
    if (window == nullptr) window = QApplication::activeWindow();
    return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? QCoreApplication::applicationName() : QString();
  }
  QAccessible::Role role() const override { return QAccessible::Application; }
  QAccessible::State state() const override { return {}; }
};

class ScaledSlider : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  ScaledSlider(QSlider* slider, double origin, double step)
      : QAccessibleWidget(slider, QAccessible::Slider), origin_(origin), step_(step) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the value interface is a second base at another address, and the caller
    // receives only a void pointer.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(scaled(slider()->value()), 'f', 1);
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return scaled(slider()->value()); }
  void setCurrentValue(const QVariant& value) override {
    // Inverse of scaled(). With origin 0.5 and step 0.1, 1.2 divides to just under 7; rounding
    // gives 7 where truncation would give 6. The step must not be zero, and QSlider clamps the
    // position to its range.
    slider()->setValue(static_cast<int>(std::lround((value.toDouble() - origin_) / step_)));
  }
  QVariant maximumValue() const override { return scaled(slider()->maximum()); }
  QVariant minimumValue() const override { return scaled(slider()->minimum()); }
  QVariant minimumStepSize() const override { return step_ * slider()->singleStep(); }

 private:
  QSlider* slider() const { return static_cast<QSlider*>(widget()); }
  double scaled(int position) const { return origin_ + step_ * position; }

  const double origin_;
  const double step_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (object == qApp && className == QLatin1String("QApplication")) return new ApplicationNode;
  // Qt tries the class names from most derived to base, so QSlider subclasses match here too.
  if (className == QLatin1String("QSlider")) {
    const QVariant origin = object->property("accessibleValueOrigin");
    const QVariant step = object->property("accessibleValueStep");
    if (origin.isValid() && step.isValid()) {
      return new ScaledSlider(static_cast<QSlider*>(object), origin.toDouble(), step.toDouble());
    }
  }
  return nullptr;
}

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(&factory);
}

}  // namespace accessibility
