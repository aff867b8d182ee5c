#include "app/panel/wide_list_combo_box.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QStyle>
#include <algorithm>

void WideListComboBox::showPopup() {
  QComboBox::showPopup();
  QAbstractItemView* list = view();
  QWidget* popup = list->window();
  if (popup == window() || !popup->isVisible()) return;

  // What each entry needs: its text and the item view's margins beside it,
  // or what the delegate asks for where it wants more (a check column).
  const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  int widest = 0;
  for (int row = 0; row < count(); ++row) {
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    widest = std::max({widest, list->fontMetrics().horizontalAdvance(itemText(row)) + margins,
                       list->sizeHintForIndex(index).width()});
  }
  // The popup's frame and scroll bar come on top.
  const int chrome = popup->width() - list->viewport()->width();
  QRect geometry = popup->geometry();
  geometry.setWidth(std::max(geometry.width(), widest + chrome));
  if (const QScreen* screen = popup->screen()) {
    const QRect available = screen->availableGeometry();
    geometry.setWidth(std::min(geometry.width(), available.width()));
    if (geometry.right() > available.right()) geometry.moveRight(available.right());
    if (geometry.left() < available.left()) geometry.moveLeft(available.left());
  }
  if (geometry != popup->geometry()) popup->setGeometry(geometry);
}
