// IpcClient against the fake daemon: real processes and pipes.
#include "app/daemon_client/ipc_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <thread>

#include "app/testing/app_test_support.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::readLines;
using testing_support::ScopedEnv;
using testing_support::spinEventLoop;
using testing_support::waitUntil;
using testing_support::writeFile;

const char DecodeFailure[] = "Failed to decode daemon output line as JSON.";
const char NotFound[] =
    "Failed to find vorple-core-daemon in application bundle. Check Build Phases.";

// Waits without running the event loop, so tasks posted to the main thread
// stay queued.
bool waitWithoutEvents(const std::function<bool()>& condition) {
  for (int i = 0; i < 4000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return condition();
}

class IpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString path(const char* name) const { return dir_.filePath(name); }
  QStringList record() const { return readLines(path("record")); }

  // A client on the fake daemon with `script`, collecting events; started.
  std::shared_ptr<IpcClient> startClient(const QByteArray& script = {}) {
    writeFile(path("script"), script);
    ScopedEnv recordEnv("FAKE_DAEMON_RECORD", path("record").toUtf8());
    ScopedEnv scriptEnv("FAKE_DAEMON_SCRIPT", path("script").toUtf8());
    std::shared_ptr<IpcClient> client = IpcClient::create();
    client->onEventReceived = [this](const InboundEvent& event) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      events_.push_back(event);
    };
    client->start();
    return client;
  }

  QTemporaryDir dir_;
  testing_support::UseFakeDaemon fake_;
  ConsoleCapture console_;
  std::vector<InboundEvent> events_;
};

TEST_F(IpcClientTest, EventsArriveInOrderAndBadLinesAreSkipped) {
  auto client = startClient(
      R"(write {"type":"event","action":"hit"}\n{"type":"event","action":"pong"}\n{"type":"ev)"
      "\n"
      "sleep 200\n"
      R"(write ent","action":"hit"}\r\n\nnot json\n{"action":"hit"}\n)"
      "\n"
      "sleep 100\n"
      R"(write {"type":"error","action":"sensor_init_failed"}\n{"type":"event"}\n{"type":"event","action":"hit"})"
      "\n"
      "sleep 100\n"
      "write \\n\n");
  ASSERT_TRUE(client->isRunning());
  ASSERT_TRUE(waitUntil([&] { return events_.size() >= 6; }));
  spinEventLoop(200);
  const std::vector<InboundEvent> want = {
      {"event", "hit", std::nullopt},        {"event", "pong", std::nullopt},
      {"event", "hit", std::nullopt},        {"error", "sensor_init_failed", std::nullopt},
      {"event", std::nullopt, std::nullopt}, {"event", "hit", std::nullopt},
  };
  EXPECT_EQ(events_, want);
  // The empty line, "not json" and the line without "type": one line each.
  EXPECT_EQ(console_.linesStartingWith(DecodeFailure).size(), 3);
  EXPECT_EQ(record(), QStringList{"<start>"});  // launched with no arguments
  client->stop();
}

TEST_F(IpcClientTest, SendWritesCompactLinesAndStartTwiceLaunchesOnce) {
  auto client = startClient();
  client->start();  // already running: nothing happens
  client->send({.cmd = "config", .sensitivity = 1.2, .sound = "fart", .paused = true});
  client->send({.cmd = "quit"});
  ASSERT_TRUE(waitUntil([&] { return record().size() >= 3; }));
  spinEventLoop(200);
  EXPECT_EQ(
      record(),
      (QStringList{"<start>", R"({"cmd":"config","paused":true,"sensitivity":1.2,"sound":"fart"})",
                   R"({"cmd":"quit"})"}));
  EXPECT_EQ(console_.linesStartingWith("vorple-core-daemon started").size(), 1);
  EXPECT_EQ(console_.lines().size(), 1) << console_.lines().join("\n").toStdString();
}

TEST_F(IpcClientTest, StopWritesQuitClosesInputThenTerminates) {
  ScopedEnv linger("FAKE_DAEMON_LINGER", "1");
  auto client = startClient();
  ASSERT_TRUE(client->isRunning());
  ASSERT_TRUE(waitUntil([&] { return record().contains("<start>"); }));
  client->stop();
  EXPECT_FALSE(client->isRunning());
  ASSERT_TRUE(waitUntil([&] { return record().contains("<sigterm>"); }));
  EXPECT_EQ(record(), (QStringList{"<start>", R"({"cmd":"quit"})", "<eof>", "<sigterm>"}));

  // Stopped: stop again does nothing; a send reports the closed input.
  console_.clear();
  client->stop();
  EXPECT_TRUE(console_.lines().isEmpty());
  client->send({.cmd = "config"});
  EXPECT_EQ(console_.linesStartingWith("Failed to write to stdin: ").size(), 1);
}

TEST_F(IpcClientTest, DaemonMissingOrNotLaunchable) {
  struct Case {
    const char* name;
    bool placeFile;  // a non-executable vorple-core-daemon
    QString wantLine;
  };
  const Case cases[] = {
      {"missing", false, NotFound},
      {"not executable", true, "Failed to start vorple-core-daemon: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir resources;
    if (c.placeFile) writeFile(resources.filePath("vorple-core-daemon"), "#!/bin/sh\n");
    IpcClient::setResourcesDirForTesting(resources.path());
    console_.clear();
    std::shared_ptr<IpcClient> client = IpcClient::create();
    client->start();
    EXPECT_FALSE(client->isRunning());
    EXPECT_EQ(console_.lines(), QStringList{c.wantLine});

    // The send is still attempted; it fails at once instead of parking the
    // line in a pipe nobody reads.
    client->send({.cmd = "config", .sensitivity = 0.5, .sound = "default", .paused = false});
    QStringList failures = console_.linesStartingWith("Failed to write to stdin: ");
    EXPECT_EQ(failures.size(), 1);
    if (!failures.isEmpty()) {
      EXPECT_GT(failures[0].size(), QString("Failed to write to stdin: ").size());
    }
    client->stop();  // not running: nothing
    EXPECT_EQ(console_.lines().size(), 2);
  }
}

// A daemon that dies is noticed and started again after the first backoff
// step; writes in between fail without blocking; stop() ends the restarts.
TEST_F(IpcClientTest, DaemonThatDiesIsStartedAgainUntilStop) {
  // Kept for the whole test: the restarted daemon inherits it too.
  ScopedEnv recordEnv("FAKE_DAEMON_RECORD", path("record").toUtf8());
  ScopedEnv scriptEnv("FAKE_DAEMON_SCRIPT", path("script").toUtf8());
  writeFile(path("script"), "wait_lines 1\nexit 3\n");
  std::shared_ptr<IpcClient> client = IpcClient::create();
  std::vector<bool> changes;
  QElapsedTimer sinceDeath;
  client->onRunningChanged = [&](bool running) {
    changes.push_back(running);
    if (!running) sinceDeath.start();
  };
  client->start();
  ASSERT_TRUE(client->isRunning());
  // A daemon launched from here on lives until its input ends.
  writeFile(path("calm"), "");
  ScopedEnv calmEnv("FAKE_DAEMON_SCRIPT", path("calm").toUtf8());
  client->send({.cmd = "config"});
  ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
  EXPECT_EQ(changes, std::vector<bool>{false});
  EXPECT_FALSE(client->isRunning());
  EXPECT_EQ(client->daemonPid(), -1);
  EXPECT_EQ(console_.linesStartingWith("vorple-core-daemon exited unexpectedly").size(), 1);
  // Until the restart, a write reports the daemon gone; it neither blocks
  // nor ends this process.
  client->send({.cmd = "config"});
  EXPECT_EQ(console_.linesStartingWith("Failed to write to stdin: "),
            QStringList{"Failed to write to stdin: broken pipe"});

  ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
  const qint64 restartedAfter = sinceDeath.elapsed();
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_GE(restartedAfter, 900);
  EXPECT_LE(restartedAfter, 3000);
  EXPECT_TRUE(client->isRunning());
  EXPECT_GT(client->daemonPid(), 0);
  ASSERT_TRUE(waitUntil([&] { return record().count("<start>") == 2; }));
  // The new daemon reads what we send.
  client->send({.cmd = "ping"});
  ASSERT_TRUE(waitUntil([&] { return record().contains(R"({"cmd":"ping"})"); }));

  // An orderly stop: the daemon ends, and nothing starts it again.
  client->stop();
  ASSERT_TRUE(waitUntil([&] { return record().contains("<eof>"); }));
  spinEventLoop(2500);
  EXPECT_EQ(record().count("<start>"), 2);
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_FALSE(client->isRunning());
}

// A daemon that dies as it starts (say, on a machine whose sound server is
// not ready) is started three times within the minute; then the client does
// not give up for good but waits out the rest of the minute and tries once
// more, since the cause may have gone by then.
TEST_F(IpcClientTest, DaemonThatKeepsDyingIsTriedAgainAfterTheMinute) {
  ScopedEnv recordEnv("FAKE_DAEMON_RECORD", path("record").toUtf8());
  ScopedEnv scriptEnv("FAKE_DAEMON_SCRIPT", path("script").toUtf8());
  writeFile(path("script"), "exit 134\n");
  std::shared_ptr<IpcClient> client = IpcClient::create();
  std::vector<bool> changes;
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> deaths;    // ms on `clock`, as each death is told
  std::vector<qint64> restarts;  // ms on `clock`, as each restart is told
  client->onRunningChanged = [&](bool running) {
    changes.push_back(running);
    (running ? restarts : deaths).push_back(clock.elapsed());
  };
  client->start();
  // The first daemon and its three restarts all died: 1 s, 2 s, 4 s.
  ASSERT_TRUE(
      waitUntil([&] { return record().count("<start>") == 4 && changes.size() == 7; }, 15000));
  EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_FALSE(client->isRunning());
  const QStringList planned = console_.linesStartingWith("Starting vorple-core-daemon again in ");
  ASSERT_EQ(planned.size(), 4);
  EXPECT_EQ(planned.mid(0, 3), (QStringList{"Starting vorple-core-daemon again in 1 s.",
                                            "Starting vorple-core-daemon again in 2 s.",
                                            "Starting vorple-core-daemon again in 4 s."}));
  // The fourth restart waits until the first is a minute old: it is due 1 s
  // + 60 s after the first death, whenever the third restart happened to
  // die. That is judged from the deaths' own times rather than from the wait
  // alone, since the wait also holds how late or early the timers of the
  // three restarts fired (by a few percent either way, with load), which is
  // no part of the rule. Each death is told just before the client reads its
  // clock to plan the restart, so only a preemption between those two lines
  // can shift the sum; 50 ms is ample for that.
  const double wait = planned[3].section(' ', 4, 4).toDouble();
  ASSERT_EQ(deaths.size(), 4u);
  const qint64 fourthRestartAt = deaths[3] + static_cast<qint64>(wait * 1000 + 0.5);
  EXPECT_NEAR(static_cast<double>(fourthRestartAt - deaths[0]), 61000, 50)
      << "wait " << wait << " s after the fourth death, deaths at " << deaths[0] << ", "
      << deaths[1] << ", " << deaths[2] << ", " << deaths[3] << " ms";
  // Not given up on, and never more than a minute between two tries.
  EXPECT_LE(wait, 60);
  // The try after the minute really comes, and never before it is due: a
  // timer that fired early would make it the fourth start within a minute.
  ASSERT_TRUE(waitUntil([&] { return restarts.size() == 4; }, 65000));
  EXPECT_GE(restarts[3], deaths[0] + 61000)
      << "the fourth restart came " << restarts[3] - deaths[0] << " ms after the first death";
  client->stop();
}

TEST_F(IpcClientTest, WriteToDaemonThatNeverReadsGivesUp) {
  ScopedEnv ignore("FAKE_DAEMON_IGNORE_INPUT", "1");
  auto client = startClient();
  // Far more than a pipe holds.
  client->send({.cmd = "config", .sound = std::string(4 << 20, 'x')});
  QStringList failures = console_.linesStartingWith("Failed to write to stdin: ");
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].contains("has not read its input")) << failures[0].toStdString();
  client->stop();
}

TEST_F(IpcClientTest, CallbackIsReadWhenTheTaskRuns) {
  // The bad line after each event marks, from the reader thread, that the
  // event before it has been posted.
  auto client = startClient(R"(write {"type":"event","action":"hit"}\nbad\n)"
                            "\n"
                            "wait_lines 1\n"
                            R"(write {"type":"event","action":"pong"}\nbad\n)"
                            "\n"
                            "wait_lines 2\n"
                            R"(write {"type":"event","action":"hit"}\nbad\n)"
                            "\n");
  ASSERT_TRUE(
      waitWithoutEvents([&] { return console_.linesStartingWith(DecodeFailure).size() == 1; }));
  std::vector<InboundEvent> replaced;
  client->onEventReceived = [&](const InboundEvent& event) { replaced.push_back(event); };
  spinEventLoop(100);
  EXPECT_TRUE(events_.empty());
  ASSERT_EQ(replaced.size(), 1u);

  // Unset: the pong is dropped without error.
  client->onEventReceived = nullptr;
  client->send({.cmd = "config"});
  ASSERT_TRUE(
      waitWithoutEvents([&] { return console_.linesStartingWith(DecodeFailure).size() == 2; }));
  spinEventLoop(100);

  // The owner lets go while a hit is queued: the queued task keeps the
  // client alive and still delivers it; afterwards the client is gone and
  // the daemon sees the end of its input.
  std::vector<InboundEvent> last;
  client->onEventReceived = [&](const InboundEvent& event) { last.push_back(event); };
  client->send({.cmd = "config"});
  ASSERT_TRUE(
      waitWithoutEvents([&] { return console_.linesStartingWith(DecodeFailure).size() == 3; }));
  std::weak_ptr<IpcClient> weak = client;
  client.reset();
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(waitUntil([&] { return !last.empty(); }));
  EXPECT_EQ(last[0].action, "hit");
  EXPECT_EQ(replaced.size(), 1u);
  ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
  ASSERT_TRUE(waitUntil([&] { return record().contains("<eof>"); }));
}

}  // namespace
