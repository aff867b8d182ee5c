// The XEmbed tray of an X11 desktop: whether the X selection
// _NET_SYSTEM_TRAY_S<screen> has an owner, followed through XFixes
// selection events on an X connection of our own. Linux only (the build
// leaves it out elsewhere). Main thread only.
#ifndef QUIMBLE_APP_SHELL_X_TRAY_WATCH_H_
#define QUIMBLE_APP_SHELL_X_TRAY_WATCH_H_

#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace platform {

class XTraySelection {
 public:
  // Connects to the display the environment names; `onChange` runs on the
  // main thread each time the selection gains or loses its owner, and once
  // more if the X server goes while a tray was there.
  explicit XTraySelection(std::function<void()> onChange);
  ~XTraySelection();
  XTraySelection(const XTraySelection&) = delete;
  XTraySelection& operator=(const XTraySelection&) = delete;

  bool owned() const { return owned_; }

 private:
  bool queryOwned();
  void drain();

  std::function<void()> onChange_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  int notifyEvent_ = -1;
  bool owned_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_X_TRAY_WATCH_H_
