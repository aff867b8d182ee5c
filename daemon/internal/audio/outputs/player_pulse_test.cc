// Plays each sound through the real output into a PulseAudio null sink and
// records its monitor with parec, checking that each sound comes out whole
// and at its recorded speed, from a stream that is stopped while nothing
// sounds. Needs the private server of testing/with-pulse.sh.
// The test loads a null sink of its own and points the player at it, so
// other tests playing into the shared "quimble_null" at the same time cannot
// spill into the recording.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/sounds/sounds.h"

extern char** environ;

namespace vorple::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rate = 44100;

// Runs a command, returning its exit status and standard output.
int run(const std::vector<const char*>& args, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// parec as a child process, its raw stereo frames collected by a thread.
class Recorder {
 public:
  explicit Recorder(const std::string& sink) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string monitor = sink + ".monitor";
    const char* argv[] = {"parec",          "-d",           monitor.c_str(), "--raw",
                          "--format=s16le", "--rate=44100", "--channels=2",  "--latency-msec=10",
                          nullptr};
    int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    EXPECT_EQ(rc, 0) << "cannot start parec";
    fd_ = fds[0];
    reader_ = std::thread([this] {
      char buf[8192];
      std::vector<char> pending;
      ssize_t n;
      while ((n = read(fd_, buf, sizeof buf)) > 0) {
        pending.insert(pending.end(), buf, buf + n);
        size_t whole = pending.size() / 2 * 2;
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t i = 0; i < whole; i += 2) {
          samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(pending[i]) |
                                                  static_cast<uint8_t>(pending[i + 1]) << 8));
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(whole));
      }
    });
  }
  ~Recorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    close(fd_);
  }
  size_t Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return samples_.size() / 2;
  }
  std::vector<int16_t> From(size_t frame) {
    std::lock_guard<std::mutex> lock(mu_);
    return std::vector<int16_t>(samples_.begin() + static_cast<long>(2 * frame), samples_.end());
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::vector<int16_t> samples_;
};

template <typename Pred>
bool waitFor(Pred pred, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Where a recording sounds: its first and last frame with a non-zero sample
// and the number of such frames.
struct Audible {
  size_t first = 0, last = 0, frames = 0;
};
Audible audible(const std::vector<int16_t>& s) {
  Audible a;
  for (size_t f = 0; 2 * f + 1 < s.size(); ++f) {
    if (s[2 * f] == 0 && s[2 * f + 1] == 0) continue;
    if (a.frames++ == 0) a.first = f;
    a.last = f;
  }
  return a;
}

// How many sounding frames of the recording `rec` continue the sound `want`
// in step: the frame and the one after it are two consecutive frames of the
// sound, at or after the last match. The null sink passes samples through
// unchanged, so at the right speed nearly every frame matches; at another
// speed consecutive frames would not. Under load, an underrun may silence or
// skip a few milliseconds, which only costs those frames.
size_t framesInStep(const std::vector<int16_t>& rec, const std::vector<int16_t>& want) {
  const size_t recFrames = rec.size() / 2, wantFrames = want.size() / 2;
  const size_t MaxSkip = Rate / 5;
  size_t next = 0, matched = 0;
  auto same = [&](size_t r, size_t w) {
    return rec[2 * r] == want[2 * w] && rec[2 * r + 1] == want[2 * w + 1];
  };
  for (size_t f = 0; f + 1 < recFrames; ++f) {
    if (rec[2 * f] == 0 && rec[2 * f + 1] == 0) continue;
    for (size_t k = next; k + 1 < wantFrames && k < next + MaxSkip; ++k) {
      if (same(f, k) && same(f + 1, k + 1)) {
        ++matched;
        next = k + 1;
        break;
      }
    }
  }
  return matched;
}

// The player against one null sink of the test's own; each test runs Init
// afresh.
class PlayerPulseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run inside testing/with-pulse.sh";
    // Named after the process, so parallel runs on one server stay apart.
    sink_ = "vorple_audio_test_" + std::to_string(getpid());
    std::string sinkArg = "sink_name=" + sink_;
    ASSERT_EQ(run({"pactl", "load-module", "module-null-sink", sinkArg.c_str(), "rate=44100",
                   "channels=2"},
                  &module_),
              0);
    module_.erase(module_.find_last_not_of("\n") + 1);
    // libpulse sends streams opened on the default device to this sink.
    setenv("PULSE_SINK", sink_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::string ignored;
    if (!module_.empty()) run({"pactl", "unload-module", module_.c_str()}, &ignored);
  }
  void TearDown() override {
    internal::ResetForTesting();
    SetIdleGraceForTesting(IdleGraceMs);
  }

  // Plays `name` on its own and checks the recording from `rec`.
  void playsWholeAtItsSpeed(Recorder& rec, const char* name, double seconds) {
    SCOPED_TRACE(name);
    const Sound& sound = *internal::FindSoundForTesting(name);
    // What the mixer makes of the sound on its own.
    std::vector<int16_t> played(sound.samples.size());
    for (size_t i = 0; i < played.size(); ++i) {
      played[i] = static_cast<int16_t>(sound.samples[i] * 32767.0f);
    }
    const Audible want = audible(played);

    SelectSound(name);
    size_t mark = rec.Frames();
    PlayHitSound();
    ASSERT_TRUE(
        waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(60)));
    // Everything played is in the recording half a second later.
    size_t enough = rec.Frames() + Rate / 2;
    ASSERT_TRUE(waitFor([&] { return rec.Frames() >= enough; }, std::chrono::seconds(60)));

    std::vector<int16_t> got = rec.From(mark);
    const Audible heard = audible(got);
    EXPECT_GT(heard.frames, 0u) << "nothing recorded";
    const size_t inStep = framesInStep(got, played);
    std::printf(
        "%s: recorded %zu sounding frames over %.4f s, %zu in step with the sound; "
        "the sound has %zu over %.4f s\n",
        name, heard.frames, double(heard.last - heard.first + 1) / Rate, inStep, want.frames,
        double(want.last - want.first + 1) / Rate);
    EXPECT_NEAR(double(sound.frames) / Rate, seconds, 0.001);  // converted to its true length
    EXPECT_GE(double(inStep), 0.9 * double(want.frames)) << "the sound did not play whole";
    EXPECT_GE(double(inStep), 0.9 * double(heard.frames)) << "the recording is not the sound";
    if (std::string(name) == "fart") {
      int maxDiff = 0;
      for (size_t i = 0; i + 1 < got.size(); i += 2) {
        maxDiff = std::max(maxDiff, std::abs(got[i] - got[i + 1]));
      }
      EXPECT_LE(maxDiff, 1) << "the mono sound should sound the same on both sides";
    }
  }

  // A stopped stream pulls nothing: no block in a quarter of a second.
  static void pullsNothing() {
    const uint64_t before = PulledBlocksForTesting();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(PulledBlocksForTesting(), before) << "a stopped stream still pulls blocks";
  }

  static std::string sink_;
  static std::string module_;
};

std::string PlayerPulseTest::sink_;
std::string PlayerPulseTest::module_;

TEST_F(PlayerPulseTest, EachSoundPlaysWholeAtItsRecordedSpeedThenTheStreamStops) {
  // The daemon's own handling of SIGINT and SIGTERM must survive the output.
  const int signals[] = {SIGINT, SIGTERM};
  struct sigaction before[2], after[2];
  for (int i = 0; i < 2; ++i) ASSERT_EQ(sigaction(signals[i], nullptr, &before[i]), 0);
  ASSERT_TRUE(Init(SoundsFS()).ok());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sigaction(signals[i], nullptr, &after[i]), 0);
    EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << "signal " << signals[i];
  }
  OutputSpec spec = internal::ObtainedSpecForTesting();
  EXPECT_EQ(spec.rate, Rate);
  EXPECT_EQ(spec.channels, 2);
  EXPECT_EQ(spec.format, SampleFormat::S16LE);
  EXPECT_EQ(spec.samples, 882);
  EXPECT_EQ(spec.bufferBytes, 3528);

  // Nothing has sounded yet, so nothing runs.
  EXPECT_FALSE(OutputRunningForTesting());
  EXPECT_EQ(PulledBlocksForTesting(), 0u);
  Recorder rec(sink_);
  ASSERT_TRUE(waitFor([&] { return rec.Frames() >= Rate; }, std::chrono::seconds(60)));
  pullsNothing();

  // The first sound starts the stream; the others follow within the grace.
  struct Case {
    const char* name;
    double seconds;  // the file's length at its own rate
  } cases[] = {{"anime-ahhh", 0.836}, {"fart", 0.313}, {"what_da_dog_doing", 1.231}};
  for (const auto& [name, seconds] : cases) playsWholeAtItsSpeed(rec, name, seconds);

  // Silent for the grace, the stream stops, and then pulls nothing.
  ASSERT_TRUE(waitFor([] { return !OutputRunningForTesting(); },
                      std::chrono::seconds(IdleGraceMs / 1000 + 30)));
  pullsNothing();
}

// With a grace far shorter than a sound, the stream stops between sounds
// but never inside one: only silence counts towards the grace. Each sound
// after the first starts a stream that had stopped.
TEST_F(PlayerPulseTest, AStopNeverCutsASoundAndEachSoundAfterAStopIsWhole) {
  SetIdleGraceForTesting(50);
  ASSERT_TRUE(Init(SoundsFS()).ok());
  Recorder rec(sink_);
  ASSERT_TRUE(waitFor([&] { return rec.Frames() >= Rate; }, std::chrono::seconds(60)));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    playsWholeAtItsSpeed(rec, "what_da_dog_doing", 1.231);
    ASSERT_TRUE(waitFor([] { return !OutputRunningForTesting(); }, std::chrono::seconds(30)));
    pullsNothing();
  }
}

// Hits from several threads while the stream keeps stopping and starting (a
// grace of a few milliseconds). Each hit must end up played: a start lost to
// a stop would leave its sound waiting in the mixer for good. The exact
// moment of a stop cannot be aimed at from here, so this is a stress run;
// under ThreadSanitizer it also checks the locking between the hits and the
// output's thread.
TEST_F(PlayerPulseTest, HitsRacingTheStopAlwaysGetPlayed) {
  SetIdleGraceForTesting(5);
  ASSERT_TRUE(Init(SoundsFS()).ok());
  SelectSound("fart");
  std::vector<std::thread> hitters;
  for (int t = 0; t < 3; ++t) {
    hitters.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        PlayHitSound();
        // Spread over the sound's length and past it, so hits meet running,
        // stopping and stopped streams.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + (i * 37 + t * 53) % 400));
      }
    });
  }
  for (std::thread& t : hitters) t.join();
  // Every sound is pulled to its end, and the stream stops after it.
  ASSERT_TRUE(waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(30)))
      << "a sound was left waiting in the mixer";
  ASSERT_TRUE(waitFor([] { return !OutputRunningForTesting(); }, std::chrono::seconds(30)));
  // One more hit, from a stopped stream, still plays out.
  PlayHitSound();
  EXPECT_TRUE(waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(30)));
}

// A hit while the stream runs starts its silence over: an idle check that
// comes right after the hit's wake-up, with the silence before it counted
// past the grace, leaves the stream running, and the sound plays.
TEST_F(PlayerPulseTest, AHitStartsTheSilenceOverBeforeTheNextIdleCheck) {
  SetIdleGraceForTesting(10000);  // the stream's own checks stay away
  ASSERT_TRUE(Init(SoundsFS()).ok());
  SelectSound("fart");
  PlayHitSound();
  ASSERT_TRUE(waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(OutputRunningForTesting());
  SetIdleGraceForTesting(100);  // the 300 ms of silence are past it
  PlayHitSound();
  CheckIdleForTesting();
  EXPECT_TRUE(OutputRunningForTesting()) << "the check stopped the stream the hit had woken";
  EXPECT_TRUE(waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(10)))
      << "the hit's sound was left in the mixer";
}

// The underruns count the times the stream ran dry, no more: a sound on a
// quiet server gives next to none, a pull held up for 100 ms (five times
// the server's queue, twenty graph cycles) at least one. A busy machine may
// miss a real cycle now and then, so the quiet sound is held to a tenth of
// its blocks rather than to none; counting every cycle gives one a block.
TEST_F(PlayerPulseTest, UnderrunsCountTheTimesTheStreamRanDry) {
  ASSERT_TRUE(Init(SoundsFS()).ok());
  SelectSound("what_da_dog_doing");
  const uint64_t before = OutputUnderruns(), blocks = PulledBlocksForTesting();
  PlayHitSound();
  ASSERT_TRUE(waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(30)));
  const uint64_t quiet = OutputUnderruns() - before, pulled = PulledBlocksForTesting() - blocks;
  std::printf("a quiet sound: %llu underruns in %llu blocks\n",
              static_cast<unsigned long long>(quiet), static_cast<unsigned long long>(pulled));
  EXPECT_GT(pulled, 20u);
  EXPECT_LT(quiet * 10, pulled) << "a sound on a quiet server ran dry";

  PlayHitSound();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  internal::StallNextBlockForTesting(100);
  ASSERT_TRUE(waitFor([] { return internal::PlayingForTesting() == 0; }, std::chrono::seconds(30)));
  // The server tells of an underflow a moment after it.
  EXPECT_TRUE(waitFor([&] { return OutputUnderruns() > before + quiet; }, std::chrono::seconds(5)))
      << "a pull held up for 100 ms went uncounted";
}

}  // namespace
}  // namespace vorple::audio
