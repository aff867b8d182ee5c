// Plays each sound through the real output into a PulseAudio null sink and
// records its monitor with parec, checking that each sound comes out whole
// and at its recorded speed. Needs the private server of tools/with-pulse.sh.
// The test loads a null sink of its own and points the player at it, so
// other tests playing into the shared "quimble_null" at the same time cannot
// spill into the recording.
#include <SDL.h>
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

#include <gtest/gtest.h>

#include "daemon/internal/audio/output.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/sounds/sounds.h"

extern char** environ;

namespace vorple::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr char kSink[] = "vorple_audio_test";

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
  Recorder() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string monitor = std::string(kSink) + ".monitor";
    const char* argv[] = {"parec",         "-d",           monitor.c_str(),     "--raw",
                          "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=10",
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

// First and last frame with any non-zero sample, or {1, 0} when silent.
std::pair<size_t, size_t> loudSpan(const std::vector<int16_t>& s) {
  size_t first = 1, last = 0;
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) continue;
    if (!any) first = i / 2;
    last = i / 2;
    any = true;
  }
  return {first, last};
}

TEST(PlayerPulseTest, EachSoundPlaysWholeAtItsRecordedSpeed) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run inside tools/with-pulse.sh";
  std::string module;
  std::string sinkArg = std::string("sink_name=") + kSink;
  ASSERT_EQ(run({"pactl", "load-module", "module-null-sink", sinkArg.c_str(), "rate=44100",
                 "channels=2"},
                &module),
            0);
  // libpulse sends streams opened on the default device to this sink.
  setenv("PULSE_SINK", kSink, 1);
  ASSERT_TRUE(Init(SoundsFS()).ok());
  // The daemon's own handling of SIGINT and SIGTERM must survive SDL.
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction sa;
    ASSERT_EQ(sigaction(sig, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_DFL) << "signal " << sig;
  }
  OutputSpec spec = internal::ObtainedSpecForTest();
  EXPECT_EQ(spec.rate, kRate);
  EXPECT_EQ(spec.channels, 2);
  EXPECT_EQ(spec.format, AUDIO_S16LSB);
  EXPECT_EQ(spec.samples, 882);
  EXPECT_EQ(spec.bufferBytes, 3528);

  Recorder rec;
  // A new stream on a null sink can stall for a second before it pulls
  // steadily; judge nothing until both ends have run for a while.
  ASSERT_TRUE(waitFor([] { return PulledBlocks() >= 100; }, std::chrono::seconds(60)));
  ASSERT_TRUE(waitFor([&] { return rec.Frames() >= kRate; }, std::chrono::seconds(60)));

  struct Case {
    const char* name;
    double seconds;  // the file's length at its own rate
  } cases[] = {{"anime-ahhh", 0.836}, {"fart", 0.313}, {"what_da_dog_doing", 1.231}};
  for (const auto& [name, seconds] : cases) {
    SCOPED_TRACE(name);
    const Sound& sound = *internal::FindSoundForTest(name);
    // What the mixer makes of the sound on its own.
    std::vector<int16_t> played(sound.samples.size());
    for (size_t i = 0; i < played.size(); ++i) {
      played[i] = static_cast<int16_t>(sound.samples[i] * 32767.0f);
    }
    auto [wantFirst, wantLast] = loudSpan(played);
    const double want = static_cast<double>(wantLast - wantFirst + 1) / kRate;

    SelectSound(name);
    size_t mark = rec.Frames();
    PlayHitSound();
    ASSERT_TRUE(waitFor([] { return internal::PlayingForTest() == 0; }, std::chrono::seconds(60)));
    // Everything played is in the recording half a second later.
    size_t enough = rec.Frames() + kRate / 2;
    ASSERT_TRUE(waitFor([&] { return rec.Frames() >= enough; }, std::chrono::seconds(60)));

    std::vector<int16_t> got = rec.From(mark);
    auto [first, last] = loudSpan(got);
    ASSERT_LE(first, last) << "nothing recorded";
    const double heard = static_cast<double>(last - first + 1) / kRate;
    std::printf("%s: heard %.4f s, sound lasts %.4f s\n", name, heard, want);
    EXPECT_NEAR(heard, want, 0.02);
    EXPECT_NEAR(heard, seconds, 0.02);  // at half or double speed it would be far off
    if (std::string(name) == "fart") {
      int maxDiff = 0;
      for (size_t i = 2 * first; i + 1 < got.size(); i += 2) {
        maxDiff = std::max(maxDiff, std::abs(got[i] - got[i + 1]));
      }
      EXPECT_LE(maxDiff, 1) << "the mono sound should sound the same on both sides";
    }
  }
  std::string ignored;
  module.erase(module.find_last_not_of("\n") + 1);
  run({"pactl", "unload-module", module.c_str()}, &ignored);
}

}  // namespace
}  // namespace vorple::audio
