/*
 * Runs LineReader against real pipes, and once against a directory, and checks both the lines it
 * cuts and the outcome that ends them. The framing and refill tests share a helper that feeds a
 * pipe from a second thread while the calling thread reads until something other than Line comes
 * back. The remaining tests set up their own descriptors, since they depend on when bytes arrive,
 * how a read fails or when a signal lands.
 */
#include "daemon/io/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vorple::io {
namespace {

// Feeds `input` into a pipe from a thread, `chunk` bytes per write (0: all at
// once), while the reader drains the other end.
struct Result {
  std::vector<std::string> lines;
  // The outcome that ended the reading loop, so never Line.
  ReadOutcome last;
};

// SIGPIPE must be ignored when the reader may stop early, or a write to the closed pipe would kill
// the test process.
Result readAll(const std::string& input, size_t chunk = 0) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    // Empty input makes the step 0 as well, but then the loop below does not run at all.
    size_t step = chunk == 0 ? input.size() : chunk;
    for (size_t off = 0; off < input.size(); off += step) {
      size_t n = std::min(step, input.size() - off);
      const char* p = input.data() + off;
      while (n > 0) {
        ssize_t w = write(fds[1], p, n);
        if (w <= 0) break;  // reader gave up early (too long): stop feeding
        p += w;
        n -= static_cast<size_t>(w);
      }
    }
    // The reader sees End only once the write end is closed; until then it would block for more
    // bytes.
    close(fds[1]);
  });
  Result r;
  LineReader reader(fds[0]);
  // Each view is copied into a string before the next call, which may overwrite the buffer it
  // points into.
  std::string_view line;
  while ((r.last = reader.Next(&line)) == ReadOutcome::Line) r.lines.emplace_back(line);
  close(fds[0]);  // unblocks a writer still feeding after TooLong
  writer.join();
  return r;
}

TEST(LineReaderTest, Framing) {
  signal(SIGPIPE, SIG_IGN);  // the feeder may outlive the reader
  // Together with its LF this fills the 65536-byte buffer exactly.
  const std::string max(65535, 'x');
  // Fills the buffer with no LF, so TooLong is reported before a read could find the end of input.
  // The 65535-byte line plus a CR also takes 65536 bytes, so it fails too, although the CR would
  // have been dropped.
  const std::string over(65536, 'y');
  struct {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    ReadOutcome last;
  } cases[] = {
      {"empty input", "", {}, ReadOutcome::End},
      {"plain lines", "a\nbc\n", {"a", "bc"}, ReadOutcome::End},
      {"CR LF", "{\"cmd\":\"ping\"}\r\n", {"{\"cmd\":\"ping\"}"}, ReadOutcome::End},
      {"only one CR dropped", "a\r\r\n", {"a\r"}, ReadOutcome::End},
      {"CR in the middle kept", "a\rb\n", {"a\rb"}, ReadOutcome::End},
      {"lone CR line", "\r\n", {""}, ReadOutcome::End},
      {"empty lines", "\n\nz\n", {"", "", "z"}, ReadOutcome::End},
      {"final line without LF", "a\nlast", {"a", "last"}, ReadOutcome::End},
      {"final line with CR", "last\r", {"last"}, ReadOutcome::End},
      {"final lone CR", "a\n\r", {"a", ""}, ReadOutcome::End},
      {"longest line", max + "\n" + "next\n", {max, "next"}, ReadOutcome::End},
      {"longest line after a short one", "s\n" + max + "\nt", {"s", max, "t"}, ReadOutcome::End},
      {"longest final line", "s\n" + max, {"s", max}, ReadOutcome::End},
      {"longest line plus CR is too long", "s\n" + max + "\r\n", {"s"}, ReadOutcome::TooLong},
      {"one byte too long", over + "\n", {}, ReadOutcome::TooLong},
      {"too long final line", "s\n" + over, {"s"}, ReadOutcome::TooLong},
      {"too long, valid lines after",
       std::string(70000, 'z') + "\n{\"cmd\":\"ping\"}\n",
       {},
       ReadOutcome::TooLong},
  };
  for (const auto& c : cases) {
    // Framing must not depend on how the bytes are grouped: the 16 bytes of the CR LF case, for
    // instance, are written as 7, 7 and 2.
    for (size_t chunk : {size_t{0}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + (chunk ? " in 7-byte writes" : ""));
      Result r = readAll(c.input, chunk);
      EXPECT_EQ(r.lines, c.lines);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

TEST(LineReaderTest, ManyLinesAcrossBufferRefills) {
  std::string input;
  std::vector<std::string> want;
  // Makes about 121,000 bytes, nearly twice the buffer, so the reader has to reuse its space,
  // carrying any partial line to the front.
  for (int i = 0; i < 5000; ++i) {
    want.push_back("{\"cmd\":\"ping\",\"n\":" + std::to_string(i) + "}");
    input += want.back() + (i % 2 ? "\r\n" : "\n");
  }
  Result r = readAll(input, 4093);
  EXPECT_EQ(r.lines, want);
  EXPECT_EQ(r.last, ReadOutcome::End);
}

TEST(LineReaderTest, FinalOutcomesAreSticky) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "a\n", 2), 2);
  close(fds[1]);
  LineReader reader(fds[0]);
  std::string_view line;
  EXPECT_EQ(reader.Next(&line), ReadOutcome::Line);
  // This call reads the end of input; the next one returns the stored outcome.
  EXPECT_EQ(reader.Next(&line), ReadOutcome::End);
  EXPECT_EQ(reader.Next(&line), ReadOutcome::End);
  close(fds[0]);
}

TEST(LineReaderTest, ReadFailureIsError) {
  // A directory opens for reading, but read(2) on it fails with EISDIR.
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  LineReader reader(dir);
  std::string_view line;
  EXPECT_EQ(reader.Next(&line), ReadOutcome::Error);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_EQ(reader.Next(&line), ReadOutcome::Error);
  close(dir);
}

// A launcher may hand over standard input in non-blocking mode; an empty
// pipe is then no end of input, and the reader waits for the next bytes.
TEST(LineReaderTest, NonBlockingInputIsWaitedFor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Only the read end becomes non-blocking, and its other flags are kept.
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([&] {
    // The first piece stops in mid-line, so the reader must keep it through a wait and join it to
    // the second.
    for (const char* piece : {"{\"cmd\":", "\"ping\"}\n", "quit\n"}) {
      usleep(50000);  // the reader finds the pipe empty each time
      ASSERT_EQ(write(fds[1], piece, strlen(piece)), static_cast<ssize_t>(strlen(piece)));
    }
    close(fds[1]);
  });
  LineReader reader(fds[0]);
  std::vector<std::string> lines;
  std::string_view line;
  ReadOutcome last;
  while ((last = reader.Next(&line)) == ReadOutcome::Line) lines.emplace_back(line);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(last, ReadOutcome::End) << "error " << reader.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"cmd\":\"ping\"}", "quit"}));
}

// Atomic because the handler runs on the reader's thread while the test thread loads the count.
std::atomic<int> g_interrupts{0};
void countInterrupt(int) { g_interrupts.fetch_add(1); }

TEST(LineReaderTest, InterruptedReadIsRetried) {
  struct sigaction sa = {};
  sa.sa_handler = countInterrupt;  // no SA_RESTART: read(2) fails with EINTR
  sigemptyset(&sa.sa_mask);
  // Keeps the previous action so that it can be restored at the end.
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<bool> started{false};
  ReadOutcome outcome = ReadOutcome::End;
  std::string got;
  std::thread reader_thread([&] {
    LineReader reader(fds[0]);
    std::string_view line;
    // Set just before Next, so an early signal may arrive ahead of the read; hence the repeated
    // signals below.
    started = true;
    outcome = reader.Next(&line);
    // Copied while the reader still exists, since the view points into its buffer.
    got = std::string(line);
  });
  while (!started) std::this_thread::yield();
  // The reader is blocked in read(2) for most of this; interrupt it repeatedly.
  for (int i = 0; i < 20; ++i) {
    // Aimed at the reader's thread, as a signal sent to the process could be handled by another
    // one.
    pthread_kill(reader_thread.native_handle(), SIGUSR1);
    usleep(2000);
  }
  // Nothing is written until the signals are over, so a Line outcome means Next outlasted them.
  ASSERT_EQ(write(fds[1], "ping\n", 5), 5);
  reader_thread.join();
  EXPECT_EQ(outcome, ReadOutcome::Line);
  EXPECT_EQ(got, "ping");
  EXPECT_GT(g_interrupts.load(), 0);
  close(fds[0]);
  close(fds[1]);
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace vorple::io
