// KWin lets a client that binds org_kde_plasma_shell give an existing
// surface a position and keep it out of the task manager and the window
// switcher. The requests go on Qt's own Wayland connection (the surface is
// Qt's), from proxies on an event queue of our own, so Qt's dispatching never
// sees them and ours never runs Qt's handlers.
//
// Where the panels are KWin tells Wayland clients nowhere, but as the window
// manager of the session's Xwayland it publishes the work area (the screen
// less the panels' room) on its root window; without that the placement
// takes the nearest screen edge.
#include <qpa/qplatformnativeinterface.h>
#include <stdlib.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "app/shell/wayland_placers.h"
#include "plasma-shell-client-protocol.h"

namespace platform {
namespace {

// Set-skip-switcher is the newest request used.
constexpr uint32_t WantedShellVersion = 5;

struct Globals {
  org_kde_plasma_shell* shell = nullptr;
  wl_registry* registry = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (globals->shell == nullptr &&
      std::strcmp(interface, org_kde_plasma_shell_interface.name) == 0) {
    globals->shell = static_cast<org_kde_plasma_shell*>(wl_registry_bind(
        registry, name, &org_kde_plasma_shell_interface, std::min(version, WantedShellVersion)));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// _NET_WORKAREA of the first desktop on the X display the session names
// (Xwayland, whose window manager KWin is); none without one.
std::optional<QRect> xWorkArea() {
  const char* name = ::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  xcb_connection_t* c = xcb_connect(name, nullptr);
  std::optional<QRect> area;
  if (xcb_connection_has_error(c) == 0) {
    static constexpr char AtomName[] = "_NET_WORKAREA";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof AtomName - 1, AtomName), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE && screen != nullptr) {
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
      if (property != nullptr && property->format == 32 &&
          xcb_get_property_value_length(property) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(property));
        const QRect r(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                      static_cast<int>(v[3]));
        if (r.isValid()) area = r;
      }
      free(property);
    }
    free(atom);
  }
  xcb_disconnect(c);
  return area;
}

class PlasmaSurfacePlacer : public PanelPlacer, public QObject {
 public:
  // `globals` holds the registry whose listener writes into it.
  PlasmaSurfacePlacer(wl_display* display, wl_event_queue* queue, std::unique_ptr<Globals> globals)
      : display_(display), queue_(queue), globals_(std::move(globals)) {}
  ~PlasmaSurfacePlacer() override {
    forget();
    org_kde_plasma_shell_destroy(globals_->shell);
    wl_registry_destroy(globals_->registry);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }

  QRect availableArea(const QScreen& screen) const override {
    // The work area spans all screens; this screen's part of it.
    const QRect whole = screen.geometry();
    if (const std::optional<QRect> area = xWorkArea()) {
      const QRect here = area->intersected(whole);
      if (here.isValid()) return here;
    }
    return PanelPlacer::availableArea(screen);
  }

  void place(QWidget& panel, QPoint topLeft) override {
    // Qt makes a new wl_surface each time the window shows.
    forget();
    QWindow* window = panel.windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || native == nullptr) return;
    auto* wlSurface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (wlSurface == nullptr) return;
    surface_ = org_kde_plasma_shell_get_surface(globals_->shell, wlSurface);
    const uint32_t version = org_kde_plasma_shell_get_version(globals_->shell);
    if (version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_TASKBAR_SINCE_VERSION) {
      org_kde_plasma_surface_set_skip_taskbar(surface_, 1);
    }
    if (version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_SWITCHER_SINCE_VERSION) {
      org_kde_plasma_surface_set_skip_switcher(surface_, 1);
    }
    org_kde_plasma_surface_set_position(surface_, topLeft.x(), topLeft.y());
    wl_display_flush(display_);
    if (watched_ != &panel) {
      panel.installEventFilter(this);
      watched_ = &panel;
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The surface goes with the window; so does what we said about it.
    if (event->type() == QEvent::Hide) forget();
    return QObject::eventFilter(watched, event);
  }

 private:
  void forget() {
    if (surface_ == nullptr) return;
    org_kde_plasma_surface_destroy(surface_);
    surface_ = nullptr;
    wl_display_flush(display_);
    // Nothing we use has events worth reading; drop what came.
    wl_display_dispatch_queue_pending(display_, queue_);
  }

  wl_display* display_;
  wl_event_queue* queue_;
  std::unique_ptr<Globals> globals_;
  org_kde_plasma_surface* surface_ = nullptr;
  QWidget* watched_ = nullptr;
};

}  // namespace

std::unique_ptr<PanelPlacer> createPlasmaSurfacePlacer() {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  if (native == nullptr) return nullptr;
  auto* display = static_cast<wl_display*>(
      native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
  if (display == nullptr) return nullptr;
  wl_event_queue* queue = wl_display_create_queue(display);
  if (queue == nullptr) return nullptr;
  // A registry of our own, whose events come on our queue only.
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (wrapped == nullptr) {
    wl_event_queue_destroy(queue);
    return nullptr;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  auto globals = std::make_unique<Globals>();
  globals->registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  wl_registry_add_listener(globals->registry, &registryListener, globals.get());
  // The globals come in answer to the registry request; the shell's bind
  // goes out before the round trip ends.
  if (wl_display_roundtrip_queue(display, queue) < 0 || globals->shell == nullptr) {
    if (globals->shell != nullptr) org_kde_plasma_shell_destroy(globals->shell);
    wl_registry_destroy(globals->registry);
    wl_event_queue_destroy(queue);
    return nullptr;
  }
  return std::make_unique<PlasmaSurfacePlacer>(display, queue, std::move(globals));
}

}  // namespace platform
