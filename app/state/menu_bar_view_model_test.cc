// MenuBarViewModel with the fake daemon: the first "config", syncConfig's line
// and command, and what each event does.
#include "app/state/menu_bar_view_model.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "app/daemon_client/ipc_client.h"
#include "app/state/settings.h"
#include "app/testing/app_test_support.h"
#include "protocol/facts.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::readLines;
using testing_support::ScopedEnv;
using testing_support::spinEventLoop;
using testing_support::waitUntil;
using testing_support::writeFile;

// Each test gets its own fixture object, so the store, the directory and the console capture start
// anew. A model held in a local of the test body is destroyed before these members are.
class MenuBarViewModelTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without a directory
  // for its script and record.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString path(const char* name) const { return dir_.filePath(name); }
  QStringList record() const { return readLines(path("record")); }
  // Console lines other than the client's launch line.
  QStringList modelLines() const {
    QStringList out;
    for (const QString& line : console_.lines()) {
      if (!line.startsWith("vorple-core-daemon started")) out.append(line);
    }
    return out;
  }

  // The script has to be on disk and both variables set before create(), which starts the daemon.
  // The variables last only until this returns, so a daemon the client starts later in place of a
  // dead one runs without the script.
  std::shared_ptr<MenuBarViewModel> createModel(const QByteArray& script = {}) {
    writeFile(path("script"), script);
    ScopedEnv recordEnv("FAKE_DAEMON_RECORD", path("record").toUtf8());
    ScopedEnv scriptEnv("FAKE_DAEMON_SCRIPT", path("script").toUtf8());
    return MenuBarViewModel::create();
  }

  testing_support::ScopedTestSettings store_;
  QTemporaryDir dir_;
  testing_support::UseFakeDaemon fake_;
  ConsoleCapture console_;
};

// Both cases run through one fixture, so each first removes what the one before left in the
// record, the console and the store.
TEST_F(MenuBarViewModelTest, CreationSendsStoredSettingsOrDefaults) {
  struct Case {
    const char* name;
    bool store;
    QString wantLine;
    QString wantCommand;
  };
  const Case cases[] = {
      {"empty store", false, "Syncing Config -> Sensitivity: 0.5, Sound: default, Paused: false",
       R"({"cmd":"config","dynamics":false,"microphone":false,"paused":false,"sensitivity":0.5,"slap_profile":"","sound":"default","volume":1.0})"},
      {"stored", true, "Syncing Config -> Sensitivity: 1.2, Sound: fart, Paused: true",
       R"({"cmd":"config","dynamics":true,"microphone":false,"paused":true,"sensitivity":1.2,"slap_profile":"0.5 0 1 0 1 -9 -3 1","sound":"fart","volume":0.25})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old lines left in the record would satisfy the wait for two lines below before the new
    // daemon has written anything.
    QFile::remove(path("record"));
    console_.clear();
    QSettings().clear();
    // Six keys are stored and the microphone is left out, so its false in the wanted command is
    // the default even in the stored case.
    if (c.store) {
      settings::setSensitivity(1.2);
      settings::setSelectedSound("fart");
      settings::setIsPaused(true);
      settings::setVolume(0.25);
      settings::setDynamics(true);
      settings::set(protocol::setting::SlapProfile, QString("0.5 0 1 0 1 -9 -3 1"));
    }
    auto model = createModel();
    EXPECT_TRUE(model->ipcClient()->isRunning());
    EXPECT_EQ(model->hitCount(), 0);
    // The sync line is there as soon as create() returns, so it is checked without waiting. The
    // record is written by another process and needs the wait.
    EXPECT_EQ(modelLines(), QStringList{c.wantLine});
    EXPECT_TRUE(waitUntil([&] { return record().size() >= 2; }));
    EXPECT_EQ(record(), (QStringList{"<start>", c.wantCommand}));
    // Reading the settings wrote none of them.
    EXPECT_EQ(QSettings().allKeys().size(), c.store ? 6 : 0);
  }
}

TEST_F(MenuBarViewModelTest, SyncConfigLogsShortestNumberAndSendsItUnchanged) {
  auto model = createModel();
  // Drops the sync line of the creation, so that only the three calls below are compared.
  console_.clear();
  // A whole number keeps its decimal point: 2 is logged and sent as 2.0.
  model->syncConfig(2, "default", false);
  // The sum of these two doubles is not the double nearest 0.3, and it takes 17 significant digits
  // to write it so that it reads back the same: 0.30000000000000004.
  model->syncConfig(0.1 + 0.2, "what_da_dog_doing", true);
  // A name containing %1 must come through as it is. Text put together by chained QString::arg
  // calls could take it for a place marker and fill it with a later value.
  model->syncConfig(0.5, "%1 odd name", false);
  EXPECT_EQ(modelLines(),
            (QStringList{
                "Syncing Config -> Sensitivity: 2.0, Sound: default, Paused: false",
                "Syncing Config -> Sensitivity: 0.30000000000000004, Sound: what_da_dog_doing, "
                "Paused: true",
                "Syncing Config -> Sensitivity: 0.5, Sound: %1 odd name, Paused: false",
            }));
  // Five lines are the start mark, the config of the creation and one config for each of the three
  // calls; mid(2) then leaves just those three.
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 5; }));
  EXPECT_EQ(
      record().mid(2),
      (QStringList{
          R"({"cmd":"config","dynamics":false,"microphone":false,"paused":false,"sensitivity":2.0,"slap_profile":"","sound":"default","volume":1.0})",
          R"({"cmd":"config","dynamics":false,"microphone":false,"paused":true,"sensitivity":0.30000000000000004,"slap_profile":"","sound":"what_da_dog_doing","volume":1.0})",
          R"({"cmd":"config","dynamics":false,"microphone":false,"paused":false,"sensitivity":0.5,"slap_profile":"","sound":"%1 odd name","volume":1.0})",
      }));
}

// In the raw strings \n is a backslash and an n, which stay on the script line, while the plain
// "\n" after them ends that line. One write can so carry several messages at once, and the model
// must still handle them one by one.
TEST_F(MenuBarViewModelTest, EventsFromTheDaemon) {
  // Sent once the first config has arrived, as the real daemon would.
  auto model = createModel(
      "wait_lines 1\n"
      R"(write {"type":"event","action":"hit"}\n{"type":"event","action":"hit"}\n)"
      "\n"
      R"(write {"type":"event","action":"pong"}\n{"type":"error","action":"audio_init_failed"}\n)"
      "\n"
      R"(write {"type":"hit"}\n{"type":"event"}\n{"type":"event","action":"Hit"}\n{"type":"Error","action":"x"}\n)"
      "\n"
      R"(write {"type":"event","action":"hit","message":"ignored"}\n)"
      "\n");
  // Connected before the first wait, so that it sees all three hits.
  QSignalSpy changes(model.get(), &MenuBarViewModel::hitCountChanged);
  EXPECT_FALSE(model->soundUnavailable());
  // Two hits come from the first write and one from the last. The third write adds none: its
  // messages have an unknown type, no action, or a type or action in the wrong case, and matching
  // is exact.
  ASSERT_TRUE(waitUntil([&] { return model->hitCount() == 3; }));
  // The extra time lets a hit counted by mistake arrive before the count is checked again.
  spinEventLoop(200);
  EXPECT_EQ(model->hitCount(), 3);
  // Hits go on being counted; the panel says none is heard.
  EXPECT_TRUE(model->soundUnavailable());
  // Fatal on a mismatch, because the next line indexes the third emission.
  ASSERT_EQ(changes.size(), 3);
  EXPECT_EQ(changes[2][0].toLongLong(), 3);
  // The messages of the third write leave no line at all, not even an error line: "Error" with a
  // capital is not the error type.
  EXPECT_EQ(modelLines().mid(1), (QStringList{
                                     "Slap detected by daemon! Hit #1",
                                     "Slap detected by daemon! Hit #2",
                                     "Ping/Pong test successful.",
                                     "Error: audio_init_failed",
                                     "Slap detected by daemon! Hit #3",
                                 }));
}

// The hit is the last message of the script and serves as a marker: messages are handled in order,
// so once it is counted both sensor errors have been handled too.
TEST_F(MenuBarViewModelTest, SensorNotFoundIsLoggedAndRemembered) {
  auto model = createModel(
      "wait_lines 1\n"
      R"(write {"type":"error","action":"audio_init_failed"}\n{"type":"error","action":"sensor_not_found"}\n)"
      "\n"
      R"(write {"type":"error","action":"sensor_not_found"}\n{"type":"event","action":"hit"}\n)"
      "\n");
  QSignalSpy changes(model.get(), &MenuBarViewModel::sensorMissingChanged);
  EXPECT_FALSE(model->sensorMissing());
  ASSERT_TRUE(waitUntil([&] { return model->hitCount() == 1; }));
  EXPECT_TRUE(model->sensorMissing());
  EXPECT_EQ(changes.size(), 1);  // a repeat changes nothing
  // The repeated error still gets its line; only the signal is held back when the state stays the
  // same.
  EXPECT_EQ(modelLines().mid(1), (QStringList{
                                     "Error: audio_init_failed",
                                     "Error: sensor_not_found",
                                     "Error: sensor_not_found",
                                     "Slap detected by daemon! Hit #1",
                                 }));
}

TEST_F(MenuBarViewModelTest, ARestartedDaemonLooksForTheSensorAfresh) {
  // The first daemon finds no sensor and dies; the one started in its place
  // (without the script) says nothing of the sensor.
  auto model = createModel(
      "wait_lines 1\n"
      R"(write {"type":"error","action":"sensor_not_found"}\n)"
      "\n"
      "sleep 100\n"
      "exit 3\n");
  QSignalSpy changes(model.get(), &MenuBarViewModel::sensorMissingChanged);
  // The two changes are true when the error arrives and false when the dead daemon is replaced.
  // Waiting on the signal rather than on sensorMissing() matters, as that is false both at the
  // start and at the end.
  ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
  EXPECT_TRUE(changes[0][0].toBool());
  EXPECT_FALSE(changes[1][0].toBool());
  EXPECT_FALSE(model->sensorMissing());
  EXPECT_TRUE(model->daemonRunning());
}

TEST_F(MenuBarViewModelTest, ErrorWithoutActionStillLogs) {
  auto model = createModel();
  console_.clear();
  // Handed straight to the model, with neither action nor message, so the result can be checked
  // without waiting for the daemon.
  model->handleEvent({"error", std::nullopt, std::nullopt});
  EXPECT_EQ(modelLines(), QStringList{"Error: unknown"});
}

// An action acts only under its own type: sent under the other one, an error
// is merely an event nobody knows (no line) and an event is an unknown error
// (its line, nothing else).
TEST_F(MenuBarViewModelTest, EachActionActsOnlyUnderItsOwnType) {
  auto model = createModel();
  QSignalSpy failed(model.get(), &MenuBarViewModel::soundLoadFailed);
  // Walks the protocol's own table, so a row added there is covered here as well. One model takes
  // all rows in turn, and state changed by one row would show in the checks that follow.
  for (const protocol::Event& row : protocol::Events) {
    SCOPED_TRACE(std::string(row.Action));
    // The type is swapped: a row that belongs to the event type is sent as an error and has to log
    // its line, and any other row is sent as an event and has to log nothing.
    const bool asError = row.Type == protocol::type::Event;
    console_.clear();
    model->handleEvent({std::string(asError ? protocol::type::Error : protocol::type::Event),
                        std::string(row.Action), "m"});
    EXPECT_EQ(modelLines(), asError ? QStringList{"Error: " + QString::fromUtf8(row.Action.data())}
                                    : QStringList{});
    EXPECT_EQ(model->hitCount(), 0);
    EXPECT_FALSE(model->sensorMissing());
    EXPECT_FALSE(model->microphoneUnavailable());
    EXPECT_EQ(failed.size(), 0);
    EXPECT_EQ(model->calibration(), MenuBarViewModel::Calibration::idle);
    EXPECT_FALSE(model->hasSlapProfile());
  }
}

// What each calibration event does to where the calibration stands, the
// slaps counted and the stored profile.
TEST_F(MenuBarViewModelTest, CalibrationEvents) {
  using C = MenuBarViewModel::Calibration;
  // The message carries the slap count for calibration_slap and the profile text for
  // calibration_learnt; the other actions used here have none.
  struct Step {
    const char* action;
    std::optional<std::string> message;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    C want;
    int wantSlaps;
    QString wantProfile;
  };
  // The count is taken from the message when it can be read, so a first slap saying "3" gives 3,
  // not 1. When it cannot, one is added: "2" and then "x" give 3. Too quiet is a passing state
  // that the next slap turns back to listening, while nothing heard ends the calibration and later
  // events are ignored.
  const Case cases[] = {
      {"a slap", {{"calibration_slap", "1"}}, C::listening, 1, ""},
      {"too quiet after a slap",
       {{"calibration_slap", "1"}, {"calibration_too_quiet", std::nullopt}},
       C::tooQuiet,
       1,
       ""},
      {"a slap after too quiet",
       {{"calibration_too_quiet", std::nullopt}, {"calibration_slap", "1"}},
       C::listening,
       1,
       ""},
      {"the daemon's count wins", {{"calibration_slap", "3"}}, C::listening, 3, ""},
      {"unreadable count is one more",
       {{"calibration_slap", "2"}, {"calibration_slap", "x"}},
       C::listening,
       3,
       ""},
      {"nothing heard",
       {{"calibration_slap", "1"}, {"calibration_nothing_heard", std::nullopt}},
       C::nothingHeard,
       1,
       ""},
      {"learnt",
       {{"calibration_slap", "1"},
        {"calibration_slap", "2"},
        {"calibration_slap", "3"},
        {"calibration_learnt", "0.5 0 1 0 1 -9 -3 1"}},
       C::learnt,
       3,
       "0.5 0 1 0 1 -9 -3 1"},
      {"learnt without a profile is nothing", {{"calibration_learnt", ""}}, C::listening, 0, ""},
      {"nothing after the end",
       {{"calibration_nothing_heard", std::nullopt},
        {"calibration_slap", "1"},
        {"calibration_learnt", "0.5 0 1 0 1 -9 -3 1"}},
       C::nothingHeard,
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The learnt case leaves a profile in the store, which would fail the cases after it that
    // expect none.
    QSettings().clear();
    auto model = createModel();
    // Calibration events count only while a calibration is under way, so each case has to start
    // one.
    model->startCalibration();
    for (const Step& step : c.steps) {
      model->handleEvent({std::string(protocol::type::Event), step.action, step.message});
    }
    EXPECT_EQ(model->calibration(), c.want);
    EXPECT_EQ(model->calibrationSlaps(), c.wantSlaps);
    EXPECT_EQ(settings::text(protocol::setting::SlapProfile), c.wantProfile);
  }
}

// Start, learnt, forget: the commands the daemon gets, the profile going
// with the config once learnt and gone once forgotten.
TEST_F(MenuBarViewModelTest, CalibrationCommandsAndTheStoredProfile) {
  // The %1 takes the profile through arg(), so the same text serves for the config with a profile
  // and without.
  const QString config =
      R"({"cmd":"config","dynamics":false,"microphone":false,"paused":false,"sensitivity":0.5,"slap_profile":"%1","sound":"default","volume":1.0})";
  auto model = createModel();
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 2; }));
  model->startCalibration();
  model->cancelCalibration();
  EXPECT_EQ(model->calibration(), MenuBarViewModel::Calibration::idle);
  // What the cancelled one still had on its way changes nothing.
  model->handleEvent({std::string(protocol::type::Event), "calibration_slap", "1"});
  model->handleEvent(
      {std::string(protocol::type::Event), "calibration_learnt", "0.5 0 1 0 1 -9 -3 1"});
  EXPECT_EQ(model->calibration(), MenuBarViewModel::Calibration::idle);
  EXPECT_FALSE(model->hasSlapProfile());
  // The same learnt event that was ignored after the cancel is taken now, because a calibration is
  // running again.
  model->startCalibration();
  model->handleEvent(
      {std::string(protocol::type::Event), "calibration_learnt", "0.5 0 1 0 1 -9 -3 1"});
  EXPECT_TRUE(model->hasSlapProfile());
  // Forgetting also takes the calibration from learnt back to idle, and sends a config with an
  // empty profile at once.
  model->forgetSlapProfile();
  EXPECT_FALSE(model->hasSlapProfile());
  EXPECT_EQ(model->calibration(), MenuBarViewModel::Calibration::idle);
  // Seven lines: the start mark, the first config, calibrate, cancel, calibrate, the config with
  // the learnt profile and the config without it.
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 7; }));
  EXPECT_EQ(record().mid(1), (QStringList{
                                 config.arg(""),
                                 R"({"cmd":"calibrate"})",
                                 R"({"cmd":"cancel_calibration"})",
                                 R"({"cmd":"calibrate"})",
                                 config.arg("0.5 0 1 0 1 -9 -3 1"),
                                 config.arg(""),
                             }));
  // A new daemon knows nothing: the stored profile goes with its first config.
  settings::set(protocol::setting::SlapProfile, QString("0.25 0 1 0 1 -9 -3 1"));
  // Otherwise the seven lines already recorded would satisfy the wait for the new daemon's two.
  QFile::remove(path("record"));
  auto next = createModel();
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 2; }));
  EXPECT_EQ(record().mid(1), QStringList{config.arg("0.25 0 1 0 1 -9 -3 1")});
}

TEST_F(MenuBarViewModelTest, DestroyingStopsTheDaemonAndDropsLateEvents) {
  // With this set the fake daemon is still running after quit and the end of its input, so the
  // record also shows the signal that finally stops it.
  ScopedEnv linger("FAKE_DAEMON_LINGER", "1");
  auto model = createModel();
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 2; }));
  // The client's handler as the client would call it after the model is gone.
  auto callback = model->ipcClient()->onEventReceived;
  model.reset();
  ASSERT_TRUE(waitUntil([&] { return record().contains("<sigterm>"); }));
  EXPECT_EQ(record().mid(2), (QStringList{R"({"cmd":"quit"})", "<eof>", "<sigterm>"}));

  console_.clear();
  callback({"event", "hit", std::nullopt});
  // Gives anything the callback may have queued for the event loop time to run, so that a late
  // line would be caught.
  spinEventLoop(200);
  EXPECT_TRUE(console_.lines().isEmpty());
}

TEST_F(MenuBarViewModelTest, MissingDaemonStillSendsTheFirstConfig) {
  QTemporaryDir empty;
  // The directory is empty, so the client finds no daemon to start. create() is called directly
  // because there is no process to read a script or write a record.
  IpcClient::setResourcesDirForTesting(empty.path());
  auto model = MenuBarViewModel::create();
  EXPECT_FALSE(model->ipcClient()->isRunning());
  QStringList lines = console_.lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0],
            "Failed to find vorple-core-daemon in application bundle. Check Build Phases.");
  EXPECT_EQ(lines[1], "Syncing Config -> Sensitivity: 0.5, Sound: default, Paused: false");
  // Only the beginning is compared, as the rest gives the reason for the failure. The config is
  // logged first and then fails to be written, and creation still succeeds.
  EXPECT_TRUE(lines[2].startsWith("Failed to write to stdin: "));
  EXPECT_EQ(model->hitCount(), 0);
}

TEST_F(MenuBarViewModelTest, SharedIsOneInstanceWithOneDaemon) {
  // Set here because shared() does not go through createModel(), and needed before the first call,
  // which starts the daemon.
  ScopedEnv recordEnv("FAKE_DAEMON_RECORD", path("record").toUtf8());
  MenuBarViewModel* first = &MenuBarViewModel::shared();
  EXPECT_EQ(&MenuBarViewModel::shared(), first);
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 2; }));
  // A second daemon would need a moment to write its start mark, so the count is taken only after
  // a pause.
  spinEventLoop(200);
  EXPECT_EQ(record().count("<start>"), 1);
}

}  // namespace
