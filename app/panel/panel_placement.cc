#include "app/panel/panel_placement.h"

#include <algorithm>

namespace panel_placement {
namespace {

enum class Edge { Top, Bottom, Left, Right };

// Between low and high; at low when there is not room for both.
int clampInto(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

QPoint position(QSize panel, QRect anchor, QRect screen, QRect available) {
  if (!available.isValid()) available = screen;
  const QPoint c = anchor.center();

  // The nearest edge where a bar reserves a strip (a host may report a
  // position off its bar); with no bar reserving space, the screen edge
  // nearest the anchor.
  const int insets[] = {available.top() - screen.top(), screen.bottom() - available.bottom(),
                        available.left() - screen.left(), screen.right() - available.right()};
  const int distances[] = {c.y() - screen.top(), screen.bottom() - c.y(), c.x() - screen.left(),
                           screen.right() - c.x()};
  const bool anyInset = insets[0] > 0 || insets[1] > 0 || insets[2] > 0 || insets[3] > 0;
  int best = -1;
  for (int e = 0; e < 4; ++e) {
    if (anyInset && insets[e] <= 0) continue;
    if (best < 0 || distances[e] < distances[best]) best = e;
  }
  const Edge edge = static_cast<Edge>(best);
  const bool reserved = anyInset;

  int x = c.x() - panel.width() / 2;
  int y = c.y() - panel.height() / 2;
  switch (edge) {
    case Edge::Top:
      y = reserved ? available.top() : anchor.bottom() + 1 + (anchor.top() - screen.top());
      break;
    case Edge::Bottom:
      y = reserved ? available.bottom() + 1 - panel.height()
                   : anchor.top() - (screen.bottom() - anchor.bottom()) - panel.height();
      break;
    case Edge::Left:
      x = reserved ? available.left() : anchor.right() + 1 + (anchor.left() - screen.left());
      break;
    case Edge::Right:
      x = reserved ? available.right() + 1 - panel.width()
                   : anchor.left() - (screen.right() - anchor.right()) - panel.width();
      break;
  }
  x = clampInto(x, available.left(), available.right() + 1 - panel.width());
  y = clampInto(y, available.top(), available.bottom() + 1 - panel.height());
  return {x, y};
}

}  // namespace panel_placement
