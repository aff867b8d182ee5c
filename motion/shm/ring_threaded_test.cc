#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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

}  // namespace
}  // namespace motion::shm
