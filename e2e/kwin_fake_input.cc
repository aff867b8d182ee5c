// A pointer for tests on kwin_wayland, through KWin's fake-input protocol
// (KWin must run with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). KWin gives the
// seat a pointer for as long as a fake-input client is connected, and the
// other clients take a moment to bind to it, so this stays connected and
// takes its clicks from standard input, one a line:
//
//   click <x> <y> [left|right]    moves the pointer there and clicks
//
// answering each with a line "done" on standard output. Exits 1 when the
// compositor offers no fake input, 0 at the end of its input.
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kwin-fake-input: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (fakeInput == nullptr) {
    std::fprintf(stderr, "kwin-fake-input: the compositor offers no org_kde_kwin_fake_input\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "Quimble tests", "clicks for the hosts test");
  wl_display_roundtrip(display);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    int x = 0;
    int y = 0;
    char which[16] = "left";
    if (std::sscanf(line, "click %d %d %15s", &x, &y, which) < 2) {
      std::fprintf(stderr, "kwin-fake-input: not a command: %s", line);
      continue;
    }
    const uint32_t button = std::strcmp(which, "right") == 0 ? BTN_RIGHT : BTN_LEFT;
    org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(x),
                                                    wl_fixed_from_int(y));
    wl_display_roundtrip(display);
    // The client under the pointer hears of it before the press.
    usleep(100 * 1000);
    org_kde_kwin_fake_input_button(fakeInput, button, WL_POINTER_BUTTON_STATE_PRESSED);
    wl_display_roundtrip(display);
    // Apart, as a hand's press and release are.
    usleep(60 * 1000);
    org_kde_kwin_fake_input_button(fakeInput, button, WL_POINTER_BUTTON_STATE_RELEASED);
    wl_display_roundtrip(display);
    std::printf("done\n");
  }
  org_kde_kwin_fake_input_destroy(fakeInput);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
