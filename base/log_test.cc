#include "base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

// Standard error swapped for a pipe that a slow reader drains, so that long
// lines find it full and go out in pieces.
class CapturedStderr {
 public:
  CapturedStderr() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    reader_ = std::thread([this, in = fds[0]] {
      char buf[4096];
      for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) {
        data_.append(buf, static_cast<size_t>(n));
        usleep(100);
      }
      close(in);
    });
  }
  // Puts standard error back and returns everything written meanwhile.
  const std::string& Finish() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    reader_.join();
    return data_;
  }

 private:
  int saved_;
  std::thread reader_;
  std::string data_;
};

// Lines far longer than a pipe writes atomically, from several threads at
// once: each must still arrive whole, with its date in front.
TEST(LogTest, ConcurrentLongLinesNeverInterleave) {
  constexpr int Threads = 4, Lines = 40;
  constexpr size_t Body = 20000;
  CapturedStderr captured;
  std::vector<std::thread> threads;
  for (int id = 0; id < Threads; ++id) {
    threads.emplace_back([id] {
      for (int seq = 0; seq < Lines; ++seq) {
        Log(std::to_string(id) + ":" + std::to_string(seq) + ":" +
            std::string(Body, static_cast<char>('a' + id)));
      }
    });
  }
  for (auto& t : threads) t.join();
  const std::string& data = captured.Finish();

  std::vector<int> next(Threads, 0);
  size_t start = 0;
  for (size_t lf; (lf = data.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = data.substr(start, lf - start);
    ASSERT_GT(line.size(), 20u);
    std::string message = line.substr(20);  // after "YYYY/MM/DD HH:MM:SS "
    int id = message[0] - '0';
    ASSERT_TRUE(id >= 0 && id < Threads) << "line starts with " << line.substr(0, 40);
    int& seq = next[static_cast<size_t>(id)];
    ASSERT_EQ(message, std::to_string(id) + ":" + std::to_string(seq) + ":" +
                           std::string(Body, static_cast<char>('a' + id)))
        << "line " << seq << " of thread " << id << " is torn";
    ++seq;
  }
  EXPECT_EQ(start, data.size()) << "output does not end in a whole line";
  for (int id = 0; id < Threads; ++id) EXPECT_EQ(next[static_cast<size_t>(id)], Lines);
}

}  // namespace
}  // namespace base
