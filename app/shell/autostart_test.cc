// "Start at Login" in the icon's menu: ticking it writes an XDG autostart
// entry that desktop-file-validate accepts and whose Exec starts this very
// program, whatever characters its path holds; unticking removes the entry.
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/desktop/xdg_autostart.h"
#include "app/shell/platform.h"
#include "app/testing/app_test_support.h"

namespace {

// desktop-file-validate's verdict: empty when the file is valid.
QString validate(const QString& path) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("desktop-file-validate"), {path});
  if (!p.waitForFinished(20000)) return QStringLiteral("desktop-file-validate did not run");
  const QString out = QString::fromUtf8(p.readAll()).trimmed();
  if (p.exitCode() != 0 && out.isEmpty()) return QStringLiteral("exit %1").arg(p.exitCode());
  return out;
}

QString entryValue(const QString& path, const char* key) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(QByteArray(key) + '='))
      return QString::fromUtf8(line.mid(qstrlen(key) + 1));
  }
  return {};
}

// Undoes the two escaping layers of an Exec value with one quoted argument.
QString unescapeExec(QString value) {
  QString string;  // desktop-file string escapes
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    string += value[i];
  }
  if (string.startsWith('"') && string.endsWith('"')) {
    string = string.mid(1, string.size() - 2);
    QString arg;
    for (qsizetype i = 0; i < string.size(); ++i) {
      if (string[i] == '\\' && i + 1 < string.size()) ++i;
      arg += string[i];
    }
    string = arg;
  }
  return string.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

}  // namespace

class AutostartTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void tickingWritesAValidEntryAndUntickingRemovesIt();
  void execQuotesAnyPath_data();
  void execQuotesAnyPath();
  void aPathWithALineBreakWritesNoEntryAndTheItemSaysWhy();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<testing_support::ScopedEnv> config_;
};

void AutostartTest::initTestCase() {
  QVERIFY(dir_.isValid());
  config_ = std::make_unique<testing_support::ScopedEnv>("XDG_CONFIG_HOME",
                                                         dir_.filePath("config").toUtf8());
}

void AutostartTest::tickingWritesAValidEntryAndUntickingRemovesIt() {
  const QString entry = dir_.filePath("config/autostart/io.github.quimble.Quimble.desktop");
  QCOMPARE(autostart::entryPath(), entry);
  std::unique_ptr<QMenu> menu = platform::createIconMenu();
  QVERIFY(menu);
  QAction* login = menu->findChild<QAction*>(QStringLiteral("startAtLogin"));
  QVERIFY(login != nullptr);
  QCOMPARE(login->text(), QStringLiteral("Start at Login"));
  QVERIFY(login->isCheckable());
  QVERIFY(!login->isChecked());
  QVERIFY(menu->findChild<QAction*>(QStringLiteral("quit")) != nullptr);

  login->trigger();
  QVERIFY(login->isChecked());
  QVERIFY(QFile::exists(entry));
  QCOMPARE(validate(entry), QString());
  // Not installed here: the entry starts this executable by its full path.
  QCOMPARE(unescapeExec(entryValue(entry, "Exec")),
           QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

  // A menu opened later shows what is on disk, even if changed meanwhile.
  QFile::remove(entry);
  emit menu->aboutToShow();
  QVERIFY(!login->isChecked());
  login->trigger();
  QVERIFY(QFile::exists(entry));

  login->trigger();
  QVERIFY(!login->isChecked());
  QVERIFY(!QFile::exists(entry));
  // Unticking with nothing there is fine too.
  QVERIFY(autostart::setEnabled(false));
}

void AutostartTest::execQuotesAnyPath_data() {
  QTest::addColumn<QString>("program");
  QTest::newRow("plain") << QStringLiteral("/usr/bin/quimble");
  QTest::newRow("space") << QStringLiteral("/home/a b/Quimble.app/Contents/MacOS/Quimble");
  QTest::newRow("quote, dollar, backtick") << QStringLiteral("/home/x/\"q\"/$HOME/`id`/Quimble");
  QTest::newRow("backslash") << QStringLiteral("/home/x/back\\slash/Quimble");
  QTest::newRow("percent") << QStringLiteral("/home/x/100%/Quimble");
}

void AutostartTest::execQuotesAnyPath() {
  QFETCH(QString, program);
  const QString path = dir_.filePath("case.desktop");
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Quimble\nExec=%1\n")
              .arg(autostart::execValue(program))
              .toUtf8());
  f.close();
  QCOMPARE(validate(path), QString());
  QCOMPARE(unescapeExec(entryValue(path, "Exec")), program);
}

void AutostartTest::aPathWithALineBreakWritesNoEntryAndTheItemSaysWhy() {
  // A folder named so that the entry would gain an Exec key of its own.
  const QString entry = autostart::entryPath();
  QFile::remove(entry);
  autostart::setProgramForTesting(QStringLiteral("/home/x/a\nExec=xmessage pwned\nX=/Quimble"));
  QVERIFY(!autostart::setEnabled(true));
  QVERIFY(!QFile::exists(entry));
  std::unique_ptr<QMenu> menu = platform::createIconMenu();
  QAction* login = menu->findChild<QAction*>(QStringLiteral("startAtLogin"));
  QVERIFY(login != nullptr);
  QVERIFY(!login->isEnabled());
  QVERIFY2(login->text().contains(QStringLiteral("control character")), qPrintable(login->text()));
  autostart::setProgramForTesting({});
  QVERIFY(autostart::unavailableReason().isEmpty());
}

QTEST_MAIN(AutostartTest)
#include "autostart_test.moc"
