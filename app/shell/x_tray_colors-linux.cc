/*
 * Picks the colour for a tray icon over an X connection opened for each call and closed on return.
 * The foreground the tray publishes is asked for first; only when that yields nothing are root
 * window pixels at the icon's corners read, averaged and turned into a light or dark choice. A
 * step that cannot get its answer returns an empty optional, which sends the caller on to the
 * fallback or ends the search.
 */
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell/x_tray_colors.h"

namespace platform {
namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;
// xcb hands out replies as malloc'd blocks that the caller must release, hence std::free, which
// has to be passed at each construction.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Waits for the server's reply. The 1 asks for existing atoms only, so a name nobody has interned
// gives XCB_ATOM_NONE, just as a failed request does, and callers need a single test.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The tray's foreground from _NET_SYSTEM_TRAY_COLORS: twelve cardinals,
// red, green and blue of the normal, error, warning and success colours,
// 0 to 65535 each.
std::optional<QColor> trayForeground(xcb_connection_t* c, int screen) {
  const xcb_atom_t colors = atom(c, "_NET_SYSTEM_TRAY_COLORS");
  const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  if (colors == XCB_ATOM_NONE || selection == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> property(
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr),
      &std::free);
  // The length is in bytes: 12 of them are three 32-bit cardinals, exactly the v[0] to v[2] read
  // below.
  if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 12) {
    return std::nullopt;
  }
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
  // Keeps the high byte of each 16-bit channel: 65535 >> 8 is 255, and 0x8000 >> 8 is 128.
  return QColor::fromRgb(static_cast<int>((v[0] & 0xffff) >> 8),
                         static_cast<int>((v[1] & 0xffff) >> 8),
                         static_cast<int>((v[2] & 0xffff) >> 8));
}

// The tray's background where it shows around our icon: the mean of the
// icon window's four corners, which the icon itself leaves clear.
std::optional<QColor> backgroundAround(xcb_connection_t* c, xcb_window_t root, QRect icon) {
  if (icon.width() < 8 || icon.height() < 8) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(c);
  int r = 0, g = 0, b = 0, n = 0;
  // Each point lies one pixel inside the icon: for 24x24 at (100, 0) they are (101, 1), (122, 1),
  // (101, 22) and (122, 22).
  for (const QPoint& corner :
       {icon.topLeft() + QPoint(1, 1), icon.topRight() + QPoint(-1, 1),
        icon.bottomLeft() + QPoint(1, -1), icon.bottomRight() + QPoint(-1, -1)}) {
    if (corner.x() < 0 || corner.y() < 0) continue;
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(corner.x()),
                          static_cast<int16_t>(corner.y()), 1, 1, ~0u),
            nullptr),
        &std::free);
    // 24-bit colour in 32-bit pixels, as every X server today serves it.
    if (!image || image->depth != 24 || xcb_get_image_data_length(image.get()) < 4) continue;
    const uint8_t* p = xcb_get_image_data(image.get());
    // With the low byte first a pixel is stored as blue, green, red, unused; otherwise as unused,
    // red, green, blue.
    const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    r += lsb ? p[2] : p[1];
    g += lsb ? p[1] : p[2];
    b += lsb ? p[0] : p[3];
    ++n;
  }
  // Skipped corners don't count in n, so the mean covers only those read, and none at all must not
  // reach the division.
  if (n == 0) return std::nullopt;
  return QColor::fromRgb(r / n, g / n, b / n);
}

}  // namespace

QColor iconColorOn(const QColor& background) {
  // Relative luminance; below 0.23 the light colour stands out more than
  // the dark one, above it the dark one.
  const auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double l = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF()) +
                   0.0722 * linear(background.blueF());
  // Grey 128 has a luminance of about 0.216 and gets the light colour; grey 144, at about 0.279,
  // gets the dark one.
  return l < 0.23 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x2e, 0x34, 0x36);
}

std::optional<QColor> xTrayIconColor(QRect iconGeometry) {
  int screen = 0;
  Connection c(xcb_connect(nullptr, &screen));
  if (xcb_connection_has_error(c.get()) != 0) return std::nullopt;
  if (std::optional<QColor> fg = trayForeground(c.get(), screen)) return fg;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  // Screens can only be reached by stepping the iterator; rem drops to 0 if the number lies past
  // the last one.
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0 || !iconGeometry.isValid()) return std::nullopt;
  std::optional<QColor> background = backgroundAround(c.get(), it.data->root, iconGeometry);
  if (!background) return std::nullopt;
  return iconColorOn(*background);
}

}  // namespace platform
