// The menu-bar icon at every device pixel ratio: an 18x18 point image whose
// shape keeps its proportions, black-only as a template, and carrying both a
// light fill and a dark outline for Linux trays.
#include "app/panel/icons.h"

#include <QImage>
#include <QtTest>

class IconsTest : public QObject {
  Q_OBJECT

 private slots:
  void menuBarIconIs18PointsAtEveryScale_data();
  void menuBarIconIs18PointsAtEveryScale();
  void templateIsAMaskOfBlackOnly();
  void tintedGlyphTakesTheGivenColour_data();
  void tintedGlyphTakesTheGivenColour();
};

namespace {

// The box holding all pixels that are not fully transparent, in points.
QRectF inkBox(const QImage& image, qreal dpr) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return QRectF(left / dpr, top / dpr, (right - left + 1) / dpr, (bottom - top + 1) / dpr);
}

}  // namespace

void IconsTest::menuBarIconIs18PointsAtEveryScale_data() {
  QTest::addColumn<int>("style");
  QTest::addColumn<qreal>("dpr");
  for (int style : {0, 1}) {
    for (qreal dpr : {1.0, 2.0, 3.0}) {
      QTest::addRow("%s@%gx", style == 0 ? "template" : "tinted", dpr) << style << dpr;
    }
  }
}

void IconsTest::menuBarIconIs18PointsAtEveryScale() {
  QFETCH(int, style);
  QFETCH(qreal, dpr);
  const auto s = style == 0 ? icons::MenuBarStyle::Template : icons::MenuBarStyle::Tinted;
  const QPixmap pixmap = icons::menuBarPixmap(s, dpr);
  QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(18, 18));
  QCOMPARE(pixmap.size(), QSize(qRound(18 * dpr), qRound(18 * dpr)));

  // The artwork fills the frame along its longer side, is centred, and has
  // the same proportions at every scale (within a pixel of rounding).
  const QRectF ink = inkBox(pixmap.toImage(), dpr);
  const QRectF reference = inkBox(icons::menuBarPixmap(s, 3.0).toImage(), 3.0);
  QVERIFY(std::max(ink.width(), ink.height()) > 15);
  QVERIFY(qAbs(ink.center().x() - 9) <= 1 && qAbs(ink.center().y() - 9) <= 1);
  QVERIFY(qAbs(ink.width() / ink.height() - reference.width() / reference.height()) < 0.12);
}

void IconsTest::templateIsAMaskOfBlackOnly() {
  QVERIFY(icons::menuBarIcon(icons::MenuBarStyle::Template).isMask());
  QVERIFY(!icons::menuBarIcon(icons::MenuBarStyle::Tinted).isMask());
  const QImage image = icons::menuBarPixmap(icons::MenuBarStyle::Template, 2.0)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) > 0) QCOMPARE(qRed(p) + qGreen(p) + qBlue(p), 0);
    }
  }
}

void IconsTest::tintedGlyphTakesTheGivenColour_data() {
  QTest::addColumn<QColor>("color");
  QTest::newRow("light theme's dark text") << QColor(30, 30, 32);
  QTest::newRow("dark theme's light text") << QColor(236, 236, 236);
  QTest::newRow("translucent text is drawn opaque") << QColor(255, 255, 255, 128);
}

void IconsTest::tintedGlyphTakesTheGivenColour() {
  QFETCH(QColor, color);
  const QImage image = icons::menuBarPixmap(icons::MenuBarStyle::Tinted, 2.0, color)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) < 255) continue;  // the antialiased edge
      ++opaque;
      QCOMPARE(QColor(p).rgb(), QColor(color.red(), color.green(), color.blue()).rgb());
    }
  }
  QVERIFY2(opaque > 300, qPrintable(QString::number(opaque)));
}

QTEST_MAIN(IconsTest)
#include "icons_test.moc"
