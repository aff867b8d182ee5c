// Where the panel opens from a click on the icon: against the bar's edge,
// next to the click, wholly inside the screen's free area, for bars on each
// edge, bars that reserve space and bars that do not, and clicks where no
// bar is.
#include "app/panel/panel_placement.h"

#include <QtTest>

class PanelPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void opensAgainstTheBarNextToTheClick_data();
  void opensAgainstTheBarNextToTheClick();
};

namespace {
const QSize Panel(250, 200);
const QRect Screen(0, 0, 1280, 800);
QRect point(int x, int y) { return QRect(x, y, 1, 1); }
}  // namespace

void PanelPlacementTest::opensAgainstTheBarNextToTheClick_data() {
  QTest::addColumn<QRect>("anchor");
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QPoint>("expected");

  // Bars that reserve a 30-pixel strip: flush with the free area, centred
  // on the click and kept on screen.
  QTest::newRow("top bar, right end")
      << point(1270, 15) << Screen << QRect(0, 30, 1280, 770) << QPoint(1030, 30);
  QTest::newRow("top bar, middle")
      << point(600, 15) << Screen << QRect(0, 30, 1280, 770) << QPoint(475, 30);
  QTest::newRow("bottom bar, right end")
      << point(1270, 785) << Screen << QRect(0, 0, 1280, 770) << QPoint(1030, 570);
  QTest::newRow("left bar") << point(15, 400) << Screen << QRect(30, 0, 1250, 800)
                            << QPoint(30, 300);
  QTest::newRow("right bar, near the bottom")
      << point(1265, 790) << Screen << QRect(0, 0, 1250, 800) << QPoint(1000, 600);
  // A position off the bar (a click at y=400 with a bar at the top): against
  // the bar's edge, not a mirror image of the click's height below it.
  QTest::newRow("click in the middle, top bar")
      << point(640, 400) << Screen << QRect(0, 30, 1280, 770) << QPoint(515, 30);
  QTest::newRow("click off two bars, nearer the bottom one")
      << point(640, 500) << Screen << QRect(0, 30, 1280, 740) << QPoint(515, 570);
  // An XEmbed tray that reserves nothing: below the icon by as much as the
  // icon sits below the edge (the bar's padding), or above it at the bottom.
  QTest::newRow("icon in a top tray")
      << QRect(1250, 1, 22, 22) << Screen << Screen << QPoint(1030, 24);
  QTest::newRow("icon in a bottom tray")
      << QRect(1250, 777, 22, 22) << Screen << Screen << QPoint(1030, 576);
  QTest::newRow("icon in a left tray")
      << QRect(1, 600, 22, 22) << Screen << Screen << QPoint(24, 510);
  // A second screen to the right of the first, with its own top bar.
  QTest::newRow("second screen") << point(2550, 10) << QRect(1280, 0, 1280, 1024)
                                 << QRect(1280, 24, 1280, 1000) << QPoint(2310, 24);
  // A panel taller than the free area starts at its top.
  QTest::newRow("short screen") << point(100, 10) << QRect(0, 0, 640, 180) << QRect(0, 20, 640, 160)
                                << QPoint(0, 20);
}

void PanelPlacementTest::opensAgainstTheBarNextToTheClick() {
  QFETCH(QRect, anchor);
  QFETCH(QRect, screen);
  QFETCH(QRect, available);
  QFETCH(QPoint, expected);
  const QPoint at = panel_placement::position(Panel, anchor, screen, available);
  QCOMPARE(at, expected);
  if (Panel.height() <= available.height()) {
    QVERIFY(available.contains(QRect(at, Panel)));
  }
}

QTEST_MAIN(PanelPlacementTest)
#include "panel_placement_test.moc"
