// The fixture the panel's tests share: the panel against the real view
// model and the fake daemon, and the "config" commands that reach the
// daemon's standard input. One QtTest class, its tests in a file per topic
// (content_view_*_test.cc); they run in the order declared here.
#ifndef QUIMBLE_APP_PANEL_CONTENT_VIEW_TEST_H_
#define QUIMBLE_APP_PANEL_CONTENT_VIEW_TEST_H_

#include <signal.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/daemon_client/ipc_client.h"
#include "app/desktop/accessibility.h"
#include "app/panel/content_view.h"
#include "app/panel/panel_style.h"
#include "app/panel/plain_button.h"
#include "app/panel/toggle_switch.h"
#include "app/state/menu_bar_view_model.h"
#include "app/state/settings.h"
#include "app/state/sound_library.h"
#include "app/testing/app_test_support.h"
#include "app/update/updater_service.h"

namespace content_view_test {

inline const QString NoSensorText =
    QStringLiteral("No motion sensor found. Turn on Listen with microphone below.");

struct Config {
  double sensitivity;
  QString sound;
  bool paused;
  bool microphone = false;
  double volume = 1.0;
  bool dynamics = false;
  bool operator==(const Config& o) const {
    return sensitivity == o.sensitivity && sound == o.sound && paused == o.paused &&
           microphone == o.microphone && volume == o.volume && dynamics == o.dynamics;
  }
};

// For QCOMPARE's message on a mismatch.
char* toString(const Config& c);

// A file in the user's sounds folder; the panel only lists it.
void putSound(const QString& rel);
QStringList pickerItems(QComboBox* picker);

}  // namespace content_view_test

class ContentViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void emptySettingsShowDefaultsAndEachAppearanceSendsOnce();
  void pauseSwitchStoresAndSends();
  void pickingASoundStoresAndSends_data();
  void pickingASoundStoresAndSends();
  void sliderDragSendsEveryStepUnrounded();
  void sliderStopsAtItsBounds();
  void storedSensitivityShowsRoundedAndIsSentUnchanged_data();
  void storedSensitivityShowsRoundedAndIsSentUnchanged();
  void appearanceShowsValuesStoredMeanwhileWithoutRewritingThem();
  void updateButtonFollowsTheUpdaterLive();
  void statusSaysDetectionStoppedUntilTheDaemonIsBack();
  void wheelChangesTheSoundOnlyWithFocus();
  void wheelAndKeysStayAmongTheSounds();
  void escapeClosesOneLevelAtATime();
  void openListShowsEveryEntryWhole();
  void assistiveTechnologyReadsSensitivityAndLabels();
  void startAtLoginSwitchShowsWhatIsReallyThere();
  // Leaves the shared view model without a sensor, so it runs after the
  // tests that expect one.
  void noSensorTakesTheStatusRowOverPausedOrNot();
  void microphoneSwitchStoresSendsAndShowsWhatItHears();
  void quitEndsTheApplicationAtOnce();
  void pickerFollowsTheSoundsFolder();
  void addSoundCopiesAsksBeforeReplacingAndSelects();
  void openSoundsFolderOpensIt();
  void volumeAndDynamicsAreStoredAndSent();
  void aSoundTheDaemonCannotUseIsNamedUntilTheNextChoice();
  void aStoredSoundThatIsGoneFallsBackToDefault();
  void calibrationRowShowsEachStepAndItsChoices();

 public slots:
  // Where "Open Sounds Folder" goes in the test, instead of a file manager.
  void openFolderUrl(const QUrl& url) { openedUrls_.append(url); }

 private:
  // The "config" commands the daemon received since the last call. A marker
  // command sent straight through the view model is waited for, so the list
  // is complete: anything the panel sent is ahead of it in the pipe.
  QList<content_view_test::Config> newConfigs();

  template <typename T>
  T* find(ContentView& view, const char* name) {
    T* w = view.findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no %s in the panel", name);
    return w;
  }

  QTemporaryDir dir_;
  QString record_;
  qsizetype seen_ = 0;
  int markers_ = 0;
  std::unique_ptr<testing_support::UseFakeDaemon> fakeDaemon_;
  std::unique_ptr<testing_support::ScopedEnv> recordEnv_;
  std::unique_ptr<UpdaterService> updater_;
  QList<QUrl> openedUrls_;
};

#endif  // QUIMBLE_APP_PANEL_CONTENT_VIEW_TEST_H_
