// The platform plugin the app asks Qt for, for each kind of session it may
// start in.
#include "app/shell/display_choice.h"

#include <QtTest>

// A single table-driven test: qtPlatform() takes all it needs from a Session, so each row is a
// made-up session and no real display or environment is touched.
class DisplayChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  void eachSessionGetsItsPlugin();
};

void DisplayChoiceTest::eachSessionGetsItsPlugin() {
  using display_choice::Session;
  // The session is filled by position: user platform, xOpens, waylandListens, waylandNamed,
  // desktop. So {{}, true, false, true, "GNOME"} is an X server that answers beside a Wayland name
  // that does not.
  struct Case {
    const char* what;
    Session session;
    const char* expected;  // empty: left to Qt
  };
  const Case cases[] = {
      {"GNOME on Wayland with its Xwayland", {{}, true, true, true, "GNOME"}, "xcb"},
      {"Ubuntu's GNOME on Wayland", {{}, true, true, true, "ubuntu:GNOME"}, "xcb"},
      {"GNOME on Wayland without Xwayland", {{}, false, true, true, "GNOME"}, "wayland;offscreen"},
      {"the user's own choice on GNOME", {"wayland", true, true, true, "GNOME"}, ""},
      {"KDE Plasma on Wayland with Xwayland", {{}, true, true, true, "KDE"}, ""},
      {"no desktop named, both displays", {{}, true, true, true, ""}, ""},
      {"a desktop whose name only holds GNOME", {{}, true, true, true, "GNOME-Flashback-X"}, ""},
      {"GNOME on X11", {{}, true, false, false, "GNOME"}, ""},
      {"X11 with a Wayland display left over", {{}, true, false, true, "GNOME"}, "xcb"},
      {"no display at all", {{}, false, false, false, "GNOME"}, "offscreen"},
      {"both named, neither answers", {{}, false, false, true, ""}, "offscreen"},
  };
  for (const Case& c : cases) {
    // An empty `expected` equals the null array qtPlatform() returns; `what` names the failing
    // row.
    QVERIFY2(display_choice::qtPlatform(c.session) == QByteArray(c.expected), c.what);
  }
}

// Needs no GUI application, so it runs without a display.
QTEST_GUILESS_MAIN(DisplayChoiceTest)
#include "display_choice_test.moc"
