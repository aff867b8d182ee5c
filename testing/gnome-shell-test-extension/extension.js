// The hosts test's eyes and hands inside GNOME Shell on Wayland, where no
// client may list windows, read the screen or move the pointer: a D-Bus
// object on the shell's own connection.
const {Clutter, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

const Iface = `<node><interface name="io.github.quimble.ShellTest">
  <method name="Windows"><arg type="s" direction="out"/></method>
  <method name="Screenshot"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="Click"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <method name="HideOverview"/>
  <method name="Unfocus"/>
  <method name="WorkArea"><arg type="s" direction="out"/></method>
  <method name="Env"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
  <method name="SwitchExtension"><arg type="s" direction="in"/><arg type="b" direction="in"/></method>
</interface></node>`;

class ShellTest {
  // The windows as JSON: title, class, frame, focus, skip-taskbar, whether
  // Alt+Tab offers it, the app the shell takes it for (its desktop entry's
  // id and name, as the top bar shows it), and whether it is an X11 one.
  Windows() {
    const tabList = global.display.get_tab_list(Meta.TabList.NORMAL, null);
    const tracker = Shell.WindowTracker.get_default();
    return JSON.stringify(global.get_window_actors().map(a => {
      const w = a.meta_window;
      const r = w.get_frame_rect();
      const app = tracker.get_window_app(w);
      return {title: w.get_title(), wmClass: w.get_wm_class(), skipTaskbar: w.is_skip_taskbar(),
              x: r.x, y: r.y, width: r.width, height: r.height, focus: w.has_focus(),
              inTabList: tabList.includes(w), appId: app ? app.get_id() : '',
              appName: app ? app.get_name() : '',
              x11: w.get_client_type() === Meta.WindowClientType.X11};
    }));
  }
  // The shell's environment: the DISPLAY of its Xwayland and the rest a
  // session's apps inherit.
  Env(name) {
    return GLib.getenv(name) || '';
  }
  ScreenshotAsync(params, invocation) {
    const [path] = params;
    const file = Gio.File.new_for_path(path);
    const stream = file.replace(null, false, Gio.FileCreateFlags.NONE, null);
    new Shell.Screenshot().screenshot(false, stream, (o, res) => {
      try {
        o.screenshot_finish(res);
        stream.close(null);
        invocation.return_value(new GLib.Variant('(b)', [true]));
      } catch (e) {
        invocation.return_value(new GLib.Variant('(b)', [false]));
      }
    });
  }
  // The shell starts in the overview; a user's desktop is what is tested.
  HideOverview() {
    Main.overview.hide();
  }
  // Focus goes to no window, as when the user turns to another app.
  Unfocus() {
    global.display.unset_input_focus(global.get_current_time());
  }
  // The primary monitor's area less the top bar, as "x y width height".
  WorkArea() {
    const a = Main.layoutManager.getWorkAreaForMonitor(Main.layoutManager.primaryIndex);
    return `${a.x} ${a.y} ${a.width} ${a.height}`;
  }
  // Turns the extension `uuid` off or on as the shell does while the screen
  // is locked, its settings untouched.
  SwitchExtension(uuid, on) {
    if (on)
      Main.extensionManager._callExtensionEnable(uuid);
    else
      Main.extensionManager._callExtensionDisable(uuid);
  }
  // Moves the pointer to x, y and clicks `button` there (none for 0).
  Click(x, y, button) {
    if (!this._pointer) {
      const seat = Clutter.get_default_backend().get_default_seat();
      this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    }
    const now = () => GLib.get_monotonic_time();
    this._pointer.notify_absolute_motion(now(), x, y);
    if (button > 0) {
      // Released a moment later, as a hand would.
      this._pointer.notify_button(now(), button, Clutter.ButtonState.PRESSED);
      GLib.timeout_add(GLib.PRIORITY_DEFAULT, 60, () => {
        this._pointer.notify_button(now(), button, Clutter.ButtonState.RELEASED);
        return GLib.SOURCE_REMOVE;
      });
    }
  }
}

let exported = null;
function init() {}
function enable() {
  exported = Gio.DBusExportedObject.wrapJSObject(Iface, new ShellTest());
  exported.export(Gio.DBus.session, '/io/github/quimble/ShellTest');
}
function disable() {
  if (exported) exported.unexport();
  exported = null;
}
