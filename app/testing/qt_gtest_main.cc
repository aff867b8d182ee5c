// main() for the application's GoogleTest programs: an offscreen QApplication
// named like the real application, with QSettings pointed at a private
// temporary store so tests never touch the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Quimble");
  QCoreApplication::setOrganizationDomain("quimble.app");
  QCoreApplication::setApplicationName("Quimble");
  QCoreApplication::setApplicationVersion(QStringLiteral(QUIMBLE_APP_VERSION));

  QTemporaryDir settingsDir;
  if (!settingsDir.isValid()) qFatal("no temporary directory for settings");
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  return RUN_ALL_TESTS();
}
