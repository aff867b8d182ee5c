// The keyboard-focus ring of the panel's own controls: it shows only when Tab
// or Backtab brought the focus, goes with the focus, and is drawn only while
// it shows.
#include "app/panel/focus_ring.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include "app/panel/icons.h"
#include "app/panel/plain_button.h"
#include "app/panel/toggle_switch.h"

class FocusRingTest : public QObject {
  Q_OBJECT

 private slots:
  void showsOnlyForKeyboardFocus_data();
  void showsOnlyForKeyboardFocus();
  void leavesWithTheFocusAndComesBackOnlyByKeyboard();
  void drawsOnlyWhileShown();
};

namespace {

// A window holding a field that takes focus first and a control with a ring.
struct Host {
  QWidget window;
  QLineEdit* field;
  QWidget* control;
  FocusRing* ring;

  // `window` is declared before `field`, so it already exists when the field is created as its
  // child. The control must come from `new`, because the window deletes its children when the Host
  // goes.
  explicit Host(QWidget* c) : field(new QLineEdit(&window)), control(c) {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(field);
    c->setParent(&window);
    // PlainButton gives itself Qt::TabFocus; this puts both kinds of control under the same
    // policy.
    c->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(c);
    ring = c->findChild<FocusRing*>();
    window.show();
    window.activateWindow();
  }
};

QImage render(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so without this fill the alpha checks and image
  // comparisons would read noise.
  image.fill(Qt::transparent);
  w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
  return image;
}

}  // namespace

void FocusRingTest::showsOnlyForKeyboardFocus_data() {
  // The reason travels through the data table as an int and is cast back to Qt::FocusReason in the
  // test.
  QTest::addColumn<int>("reason");
  QTest::addColumn<bool>("shown");
  QTest::newRow("tab") << int(Qt::TabFocusReason) << true;
  QTest::newRow("backtab") << int(Qt::BacktabFocusReason) << true;
  QTest::newRow("mouse") << int(Qt::MouseFocusReason) << false;
  QTest::newRow("window activation") << int(Qt::ActiveWindowFocusReason) << false;
  QTest::newRow("other") << int(Qt::OtherFocusReason) << false;
}

void FocusRingTest::showsOnlyForKeyboardFocus() {
  QFETCH(int, reason);
  QFETCH(bool, shown);
  for (QWidget* control :
       {static_cast<QWidget*>(new ToggleSwitch),
        static_cast<QWidget*>(new PlainButton(&icons::paintPowerGlyph, QStringLiteral("Quit")))}) {
    Host host(control);
    QVERIFY(host.ring != nullptr);
    // hasFocus() is true only in the active window, and shown() depends on it.
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    // Starting from the field makes the control's setFocus() below a real change, which sends a
    // FocusIn with the reason under test.
    host.field->setFocus(Qt::OtherFocusReason);
    QVERIFY(!host.ring->shown());
    control->setFocus(static_cast<Qt::FocusReason>(reason));
    // Checked on its own, so that a row expecting no ring passes because of its reason and not
    // because focus never arrived.
    QVERIFY(control->hasFocus());
    QCOMPARE(host.ring->shown(), shown);
  }
}

void FocusRingTest::leavesWithTheFocusAndComesBackOnlyByKeyboard() {
  Host host(new ToggleSwitch);
  QVERIFY(QTest::qWaitForWindowActive(&host.window));
  host.control->setFocus(Qt::TabFocusReason);
  QVERIFY(host.ring->shown());
  // The reason is Tab again, but here the control loses focus: its FocusOut clears the flag
  // whatever the reason.
  host.field->setFocus(Qt::TabFocusReason);
  QVERIFY(!host.ring->shown());
  // Shows that the earlier Tab is not remembered once focus has left.
  host.control->setFocus(Qt::MouseFocusReason);
  QVERIFY(!host.ring->shown());
  host.field->setFocus(Qt::BacktabFocusReason);
  host.control->setFocus(Qt::BacktabFocusReason);
  QVERIFY(host.ring->shown());
}

void FocusRingTest::drawsOnlyWhileShown() {
  Host host(new PlainButton(&icons::paintPowerGlyph, QStringLiteral("Quit")));
  QVERIFY(QTest::qWaitForWindowActive(&host.window));
  host.control->setFocus(Qt::MouseFocusReason);
  // Taken with mouse focus, this is the reference for both the unfocused and the ringed image.
  const QImage plain = render(host.control);
  host.field->setFocus(Qt::OtherFocusReason);
  QCOMPARE(render(host.control), plain);  // focus itself draws nothing
  host.control->setFocus(Qt::TabFocusReason);
  const QImage ringed = render(host.control);
  QVERIFY(ringed != plain);
  // The ring runs along the edge, where the label leaves the button bare.
  QVERIFY(plain.pixelColor(ringed.width() / 2, 0).alpha() == 0);
  // The middle of the top row is clear of the rounded corners, so the ring's straight edge must
  // cross it.
  QVERIFY(ringed.pixelColor(ringed.width() / 2, 0).alpha() > 0);
}

QTEST_MAIN(FocusRingTest)
#include "focus_ring_test.moc"
