// The real device path on Linux with no sound server. Init must say the
// speaker failed while the output stays ready to try again (hits go to it),
// and standard output and error must carry nothing but the daemon's own
// dated log lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/sounds/sounds.h"

namespace vorple::audio {
namespace {

// Runs in a child so SDL's state and the redirected descriptors stay out of
// the test process.
TEST(PlayerDeviceTest, NoSoundServerFailsQuietly) {
  int out[2], err[2], result[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  ASSERT_EQ(pipe(result), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("PULSE_SERVER", "unix:/nonexistent/quimble-no-server", 1);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    base::Status s = Init(SoundsFS());
    std::string report = s.message() + "|" + (internal::SpeakerInitOKForTesting() ? "on" : "off") +
                         "|" + internal::CurrentSoundForTesting();
    PlayHitSound();
    if (write(result[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  close(result[1]);
  auto drain = [](int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  };
  std::string report = drain(result[0]);
  std::string stdoutText = drain(out[0]);
  std::string stderrText = drain(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(report, "failed to init speaker|on|anime-ahhh");
  EXPECT_EQ(stdoutText, "");
  // "YYYY/MM/DD HH:MM:SS "
  auto dated = [](const std::string& line) {
    const std::string shape = "dddd/dd/dd dd:dd:dd ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                          : line[i] != shape[i]) {
        return false;
      }
    }
    return true;
  };
  size_t start = 0, lines = 0;
  while (start < stderrText.size()) {
    size_t end = stderrText.find('\n', start);
    std::string line = stderrText.substr(start, end - start);
    EXPECT_TRUE(dated(line)) << "undated stderr line: " << line;
    ++lines;
    start = end == std::string::npos ? stderrText.size() : end + 1;
  }
  EXPECT_LE(lines, 2u) << stderrText;
}

}  // namespace
}  // namespace vorple::audio
