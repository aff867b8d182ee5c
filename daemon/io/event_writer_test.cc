#include "daemon/io/event_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vorple::io {
namespace {

// A pipe whose read end is drained into a string by a thread; `slow` makes
// the reader take small bites with pauses so writers keep finding it full.
class PipeSink {
 public:
  explicit PipeSink(bool slow = false) {
    EXPECT_EQ(pipe(fds_), 0);
    reader_ = std::thread([this, slow] {
      char buf[65536];
      size_t bite = slow ? 4096 : sizeof buf;
      for (;;) {
        ssize_t n = read(fds_[0], buf, bite);
        if (n <= 0) break;
        data_.append(buf, static_cast<size_t>(n));
        if (slow) usleep(200);
      }
    });
  }
  ~PipeSink() {
    if (reader_.joinable()) Finish();
  }
  int fd() const { return fds_[1]; }
  // Closes the write end and returns everything that was written.
  const std::string& Finish() {
    close(fds_[1]);
    reader_.join();
    close(fds_[0]);
    return data_;
  }

 private:
  int fds_[2];
  std::thread reader_;
  std::string data_;
};

std::vector<std::string> splitLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = data.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(data.substr(start, lf - start));
  }
  EXPECT_EQ(start, data.size()) << "output does not end in a whole line";
  return lines;
}

// Line `seq` of writer `id`: a header plus a body of the writer's own letter,
// long enough on some lines to exceed what a pipe takes atomically.
std::string makeLine(int id, int seq) {
  size_t body =
      (seq % 5 == 0) ? 9000 + static_cast<size_t>(seq) : 10 + static_cast<size_t>(seq % 50);
  return std::to_string(id) + ":" + std::to_string(seq) + ":" +
         std::string(body, static_cast<char>('a' + id)) + "\n";
}

// Checks that every line is one writer's line, whole, and that each writer's
// lines arrive in the order it wrote them.
void expectWholeLines(const std::string& data, int writers, int per_writer) {
  std::vector<int> next(static_cast<size_t>(writers), 0);
  for (const std::string& line : splitLines(data)) {
    int id = std::stoi(line);
    ASSERT_GE(id, 0);
    ASSERT_LT(id, writers);
    int& seq = next[static_cast<size_t>(id)];
    ASSERT_EQ(line + "\n", makeLine(id, seq)) << "torn or out-of-order line";
    ++seq;
  }
  for (int id = 0; id < writers; ++id) EXPECT_EQ(next[static_cast<size_t>(id)], per_writer);
}

TEST(EventWriterTest, ConcurrentWritersNeverInterleave) {
  struct Case {
    const char* name;
    bool nonBlocking;
    bool slowReader;
    int writers;
    int lines;
  } cases[] = {
      {"blocking output", false, false, 6, 300},
      // A launcher may hand over standard output in non-blocking mode. A full
      // pipe then refuses a write, or takes only part of a line; the writer
      // waits for room and finishes the line, so nothing is lost or torn.
      {"non-blocking output, full pipe", true, true, 3, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeSink sink(c.slowReader);
    if (c.nonBlocking) {
      ASSERT_EQ(fcntl(sink.fd(), F_SETFL, fcntl(sink.fd(), F_GETFL) | O_NONBLOCK), 0);
    }
    EventWriter writer(sink.fd());
    std::vector<std::thread> threads;
    for (int id = 0; id < c.writers; ++id) {
      threads.emplace_back([&writer, &c, id] {
        for (int seq = 0; seq < c.lines; ++seq) writer.WriteLine(makeLine(id, seq));
      });
    }
    for (auto& t : threads) t.join();
    expectWholeLines(sink.Finish(), c.writers, c.lines);
  }
}

std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }

// A signal that lands while write(2) is blocked on a full pipe makes it
// return early with part of the line written (or fail with EINTR when none
// was). The writer must finish the line before anyone else writes.
TEST(EventWriterTest, InterruptedAndPartialWritesAreContinued) {
  struct sigaction sa = {};
  sa.sa_handler = countSignal;  // no SA_RESTART
  sigemptyset(&sa.sa_mask);
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);

  constexpr int Writers = 2, Lines = 12;
  PipeSink sink(/*slow=*/true);
  EventWriter writer(sink.fd());
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int id = 0; id < Writers; ++id) {
    threads.emplace_back([&writer, &finished, id] {
      for (int seq = 0; seq < Lines; ++seq) {
        // Every line here is larger than a pipe's buffer.
        std::string line = makeLine(id, seq);
        if (line.size() < 200000)
          line.insert(line.size() - 1, std::string(200000, static_cast<char>('a' + id)));
        writer.WriteLine(line);
      }
      finished.fetch_add(1);
    });
  }
  // Signalling a thread that has ended but is not yet joined is harmless;
  // the writers are joined only once the interrupter has stopped.
  std::thread interrupter([&] {
    while (finished.load() < Writers) {
      for (auto& t : threads) pthread_kill(t.native_handle(), SIGUSR2);
      usleep(1000);
    }
  });
  interrupter.join();
  for (auto& t : threads) t.join();
  const std::string& data = sink.Finish();
  sigaction(SIGUSR2, &old, nullptr);

  EXPECT_GT(g_signals.load(), 0);
  std::vector<int> next(Writers, 0);
  for (const std::string& line : splitLines(data)) {
    int id = std::stoi(line);
    ASSERT_TRUE(id == 0 || id == 1);
    int& seq = next[static_cast<size_t>(id)];
    std::string want = makeLine(id, seq);
    if (want.size() < 200000)
      want.insert(want.size() - 1, std::string(200000, static_cast<char>('a' + id)));
    ASSERT_EQ(line + "\n", want) << "line " << seq << " of writer " << id << " is torn";
    ++seq;
  }
  EXPECT_EQ(next[0], Lines);
  EXPECT_EQ(next[1], Lines);
}

TEST(EventWriterTest, EmitWritesEncodedLinesAndSkipsUnencodable) {
  PipeSink sink;
  EventWriter writer(sink.fd());
  writer.Emit(ipc::PongEvent());
  writer.Emit({"event", "bad\xFF", ""});
  writer.Emit(ipc::HitEvent());
  EXPECT_EQ(sink.Finish(),
            "{\"type\":\"event\",\"action\":\"pong\"}\n{\"type\":\"event\",\"action\":\"hit\"}\n");
}

TEST(EventWriterTest, WriteFailureIsIgnored) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  EventWriter writer(fds[1]);  // closed: write(2) fails with EBADF
  writer.WriteLine("{\"type\":\"event\",\"action\":\"hit\"}\n");
  writer.Emit(ipc::PongEvent());
  close(fds[0]);
}

}  // namespace
}  // namespace vorple::io
