/*
 * Tracks whether a tray host owns the tray selection and reports changes through a callback. The
 * constructor subscribes to XFixes owner events and takes a first reading; from then on a socket
 * notifier runs the drain, which uses events only as a hint and asks the server for the actual
 * owner. Without XFixes there is no notifier, so the first reading stands.
 */
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

#include "app/shell/x_tray_watch.h"

namespace platform {

XTraySelection::XTraySelection(std::function<void()> onChange) : onChange_(std::move(onChange)) {
  int screen = 0;
  connection_ = xcb_connect(nullptr, &screen);
  // xcb_connect returns an object even on failure, and it still has to be released. The null left
  // behind makes queryOwned() answer false and the destructor skip its disconnect.
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  // The tray host of screen N owns _NET_SYSTEM_TRAY_S<N> (System Tray
  // Protocol); the selection is released when the host goes.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  // The 0 creates the atom if it is missing, so the selection can be watched before any tray has
  // started.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom != nullptr) {
    selection_ = atom->atom;
    free(atom);
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  // This reply belongs to the connection's cache and must not be freed, unlike the others here.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  if (xfixes != nullptr && xfixes->present && it.rem > 0) {
    // The extension answers only clients that said which version they speak.
    free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0),
                                        nullptr));
    notifyEvent_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    xcb_xfixes_select_selection_input(connection_, it.data->root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  }
  // Read after subscribing, so an owner change before this query is already in its answer.
  owned_ = queryOwned();
}

XTraySelection::~XTraySelection() {
  // The notifier goes first because disconnecting closes the descriptor it watches.
  notifier_.reset();
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

bool XTraySelection::queryOwned() {
  if (connection_ == nullptr || selection_ == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  if (reply == nullptr) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  free(reply);
  return owned;
}

void XTraySelection::drain() {
  bool seen = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit only marks events sent by another client: with notifyEvent_ at 87, both 0x57 and
    // 0xd7 match.
    seen = seen || (event->response_type & 0x7f) == notifyEvent_;
    free(event);
  }
  // A closed socket stays readable, so a notifier left enabled would fire without end.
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
  const bool owned = queryOwned();
  // A host replaced within one batch of events leaves the value at true, and no callback runs.
  if (owned != owned_) {
    owned_ = owned;
    onChange_();
  }
}

}  // namespace platform
