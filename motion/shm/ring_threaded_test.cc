#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "motion/shm/ring.h"

namespace motion::shm {
namespace {

// One writer and one reader hammer the ring at once. Every written sample has
// three equal axes, so a torn or early read of an entry shows up as unequal
// axes; the totals handed back must never go backwards. The writer stays
// within half a ring of the reader: a reader that is lapped may legitimately
// see slots being overwritten, which is not what this test is about.
TEST(RingThreadedTest, ConcurrentWriterAndReaderSeeWholeSamples) {
  std::string name = "quimble_threaded_" + std::to_string(getpid());
  std::unique_ptr<RingBuffer> ring;
  ASSERT_TRUE(CreateRing(name, &ring).ok());

  constexpr int32_t Writes = 200000;
  std::atomic<bool> done{false};
  std::atomic<bool> abandon{false};
  std::atomic<uint64_t> consumed{0};
  std::thread writer([&] {
    for (int32_t k = 1; k <= Writes && !abandon.load(); ++k) {
      while (k - consumed.load() > RingCap / 2 && !abandon.load()) std::this_thread::yield();
      ring->WriteSample(k, k, k);
    }
    done.store(true);
  });
  struct Joiner {
    std::thread& t;
    std::atomic<bool>& abandon;
    ~Joiner() {
      abandon.store(true);
      t.join();
    }
  } joiner{writer, abandon};

  uint64_t last = 0;
  uint64_t reads = 0;
  bool finished = false;
  while (!finished) {
    finished = done.load();  // one more read after the writer is done
    ReadResult r = ring->ReadNew(last, 1);
    ASSERT_GE(r.total, last);
    for (const Sample& s : r.samples) {
      ASSERT_EQ(s.X, s.Y);
      ASSERT_EQ(s.Y, s.Z);
    }
    reads += r.samples.size();
    if (!r.samples.empty()) last = r.total;
    consumed.store(last);
  }
  EXPECT_EQ(last, uint64_t{Writes});
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(ring->ReadNew(0, 1).samples.back().X, Writes);
  EXPECT_TRUE(ring->Close().ok());
  EXPECT_TRUE(ring->Unlink().ok());
}

// The pairing of total and write index, litmus style: sample k carries the
// value k, so every read shows which slots its window covered. A reader that
// paired a new total with an older write index would start its window on a
// sample it has already had and end it before the newest one the total
// announces. The one mismatch the protocol allows, writes landing between
// the two header loads, moves the window forward instead.
TEST(RingThreadedTest, ReadWindowNeverLagsTheTotal) {
  std::string name = "quimble_litmus_" + std::to_string(getpid());
  std::unique_ptr<RingBuffer> ring;
  ASSERT_TRUE(CreateRing(name, &ring).ok());
  ASSERT_TRUE(ring->Unlink().ok());  // the mapping is all this test needs

  // The writer stays at most a few samples ahead of the reader, so reads are
  // small and writes keep landing while a read is under way. The run is
  // bounded in time as well, for a loaded machine or a sanitizer build.
  constexpr int32_t Writes = 200000;
  constexpr uint64_t Lead = 4;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> consumed{0};
  std::thread writer([&] {
    for (int32_t k = 1; k <= Writes && !stop.load(); ++k) {
      while (static_cast<uint64_t>(k) > consumed.load() + Lead && !stop.load()) {
        std::this_thread::yield();
      }
      ring->WriteSample(k, k, k);
    }
  });
  struct Joiner {
    std::thread& t;
    std::atomic<bool>& stop;
    ~Joiner() {
      stop.store(true);
      if (t.joinable()) t.join();
    }
  } joiner{writer, stop};

  uint64_t last = 0;
  uint64_t reads = 0, shifted = 0;
  while (last < uint64_t{Writes} && std::chrono::steady_clock::now() < deadline) {
    ReadResult r = ring->ReadNew(last, 1);
    if (r.samples.empty()) continue;
    ++reads;
    const double first = r.samples.front().X, newest = r.samples.back().X;
    ASSERT_GT(first, static_cast<double>(last))
        << "read " << reads << " returned a sample it had already delivered";
    ASSERT_GE(newest, static_cast<double>(r.total))
        << "read " << reads << " missed the newest sample its total announced";
    for (size_t k = 0; k < r.samples.size(); ++k) {
      ASSERT_EQ(r.samples[k].X, first + static_cast<double>(k)) << "read " << reads;
      ASSERT_EQ(r.samples[k].Z, r.samples[k].X);
    }
    if (newest > static_cast<double>(r.total)) ++shifted;
    last = r.total;
    consumed.store(last);
  }
  std::printf("%llu reads, %llu of them moved forward by concurrent writes\n",
              static_cast<unsigned long long>(reads), static_cast<unsigned long long>(shifted));
  EXPECT_GT(reads, 10u);
  stop.store(true);
  writer.join();  // before the mapping goes
  EXPECT_TRUE(ring->Close().ok());
}

}  // namespace
}  // namespace motion::shm
