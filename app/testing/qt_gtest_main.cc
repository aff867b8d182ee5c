// main() for the application's GoogleTest programs: an offscreen QApplication
// named like the real application, with QSettings pointed at a private
// temporary store so tests never touch the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/testing/app_test_support.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QTemporaryDir settingsDir;
  if (!settingsDir.isValid()) qFatal("no temporary directory for settings");
  testing_support::useTestIdentity(settingsDir.path());
  return RUN_ALL_TESTS();
}
