/*
 * Checks the ring through two views of the same shared memory: the RingBuffer that CreateRing
 * hands back, and a raw second mapping that reads and overwrites header fields by byte offset. The
 * fixture gives each test a ring under a fresh name and closes and unlinks it afterwards. The
 * tests write known samples, then compare what ReadNew returns with what the raw bytes hold,
 * including after wrap-around, re-creation and overwritten headers.
 */
#include "motion/shm/ring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace motion::shm {
namespace {

// The process id separates test processes running side by side, and the counter separates the
// rings within one process.
std::string uniqueName() {
  static std::atomic<int> counter{0};
  return "quimble_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// A second, independent mapping of a ring's object, standing in for another
// process that maps the same name.
class RawMapping {
 public:
  explicit RawMapping(const std::string& name) {
    int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    EXPECT_GE(fd, 0);
    void* mem = mmap(nullptr, SHMSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    EXPECT_NE(mem, MAP_FAILED);
    // A mapping stays valid after its descriptor is closed, so only munmap is left for the
    // destructor.
    close(fd);
    buf_ = static_cast<uint8_t*>(mem);
  }
  ~RawMapping() { munmap(buf_, SHMSize); }
  uint32_t index() const { return get<uint32_t>(0); }
  // Offset 4 is not a multiple of 8, which is why get copies the bytes out instead of reading
  // through a uint64_t pointer.
  uint64_t total() const { return get<uint64_t>(4); }
  uint32_t restarts() const { return get<uint32_t>(12); }
  template <typename T>
  T get(size_t off) const {
    T v;
    std::memcpy(&v, buf_ + off, sizeof v);
    return v;
  }
  template <typename T>
  void set(size_t off, T v) {
    std::memcpy(buf_ + off, &v, sizeof v);
  }

 private:
  uint8_t* buf_ = nullptr;
};

class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = uniqueName();
    base::Status s = CreateRing(name_, &ring_);
    ASSERT_TRUE(s.ok()) << s.ToString();
  }
  void TearDown() override {
    if (ring_) {
      EXPECT_TRUE(ring_->Close().ok());
      (void)ring_->Unlink();  // ignored: some tests have removed the name already
    }
  }
  // Sample k is (k, -k, 2k), so a swapped axis or a shifted window shows up in the values.
  void writeCounting(int count) {
    for (int k = 0; k < count; ++k) ring_->WriteSample(k, -k, 2 * k);
  }

  std::string name_;
  std::unique_ptr<RingBuffer> ring_;
};

TEST_F(RingTest, NewRingThenFiveWrites) {
  RawMapping raw(name_);
  EXPECT_EQ(raw.index(), 0u);
  EXPECT_EQ(raw.total(), 0u);
  ReadResult empty = ring_->ReadNew(0, 65536);
  EXPECT_TRUE(empty.samples.empty());
  EXPECT_EQ(empty.total, 0u);

  writeCounting(5);
  ring_->SetRestarts(7);
  EXPECT_EQ(raw.index(), 5u);
  EXPECT_EQ(raw.total(), 5u);
  EXPECT_EQ(raw.restarts(), 7u);
  // The third entry was written with k = 2, and the 8 skips its x and y words.
  EXPECT_EQ(raw.get<int32_t>(SHMHeader + 2 * RingEntry + 8), 4);  // z of the third entry

  // A scale of 1 gives the raw integers back as doubles, so they can be compared directly.
  ReadResult r = ring_->ReadNew(0, 1);
  ASSERT_EQ(r.samples.size(), 5u);
  EXPECT_EQ(r.total, 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.samples[k].X, k);
    EXPECT_EQ(r.samples[k].Y, -k);
    EXPECT_EQ(r.samples[k].Z, 2 * k);
  }
  ReadResult again = ring_->ReadNew(5, 1);
  EXPECT_TRUE(again.samples.empty());
  EXPECT_EQ(again.total, 5u);
  // A reader that kept a count from an older ring resynchronises.
  ReadResult ahead = ring_->ReadNew(100, 1);
  EXPECT_TRUE(ahead.samples.empty());
  EXPECT_EQ(ahead.total, 5u);
}

TEST_F(RingTest, ScalesRawValuesAsSigned) {
  struct Case {
    int32_t raw;
    double want;
  } cases[] = {
      {65536, 1.0},
      {-32768, -0.5},
      {INT32_MIN, -32768.0},
      {INT32_MAX, 2147483647.0 / 65536.0},
      {0, 0.0},
      {-1, -1.0 / 65536.0},
  };
  for (const Case& c : cases) ring_->WriteSample(c.raw, -c.raw / 2, c.raw);
  ReadResult r = ring_->ReadNew(0, 65536);
  ASSERT_EQ(r.samples.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].raw);
    // Exact comparison holds here: an int32 fits a double without rounding, and dividing by 65536,
    // a power of two, loses nothing.
    EXPECT_EQ(r.samples[k].X, cases[k].want);
    EXPECT_EQ(r.samples[k].Z, cases[k].want);
  }
}

TEST_F(RingTest, WrapsAroundAtCapacity) {
  RawMapping raw(name_);
  writeCounting(8000);
  // The index is the next slot to write and returns to 0 after slot 7999, while the total goes on
  // counting.
  EXPECT_EQ(raw.index(), 0u);
  EXPECT_EQ(raw.total(), 8000u);
  writeCounting(1);  // writes sample 0 again as the 8001st
  EXPECT_EQ(raw.index(), 1u);
  EXPECT_EQ(raw.total(), 8001u);

  // The reader is 8001 - 7999 = 2 samples behind, so its window covers slot 7999 and then slot 0,
  // across the seam.
  ReadResult r = ring_->ReadNew(7999, 1);
  ASSERT_EQ(r.samples.size(), 2u);
  EXPECT_EQ(r.samples[0].X, 7999);
  EXPECT_EQ(r.samples[1].X, 0);
  EXPECT_EQ(r.total, 8001u);
}

TEST_F(RingTest, ReaderMoreThanARingBehindGetsNewest) {
  writeCounting(20000);
  ReadResult r = ring_->ReadNew(0, 1);
  EXPECT_EQ(r.total, 20000u);
  ASSERT_EQ(r.samples.size(), RingCap);
  // The oldest sample still held is number 20000 - 8000 = 12000.
  for (uint32_t k = 0; k < RingCap; ++k) ASSERT_EQ(r.samples[k].X, 12000 + k) << k;
}

TEST_F(RingTest, RecreatingUnderSameNameLeavesOldMappingAlone) {
  writeCounting(3);
  std::unique_ptr<RingBuffer> fresh;
  ASSERT_TRUE(CreateRing(name_, &fresh).ok());
  ReadResult n = fresh->ReadNew(0, 1);
  EXPECT_TRUE(n.samples.empty());
  EXPECT_EQ(n.total, 0u);

  fresh->WriteSample(42, 42, 42);
  ReadResult old = ring_->ReadNew(0, 1);
  ASSERT_EQ(old.samples.size(), 3u);
  EXPECT_EQ(old.samples[2].X, 2);
  EXPECT_EQ(fresh->ReadNew(0, 1).samples.at(0).X, 42);
  EXPECT_TRUE(fresh->Close().ok());
}

TEST_F(RingTest, HostileHeaderNeverLeadsOutsideTheMapping) {
  RawMapping raw(name_);
  raw.set<uint32_t>(0, 0xFFFFFFFFu);
  ring_->WriteSample(9, 9, 9);  // lands in slot 0xFFFFFFFF % 8000 = 7295
  EXPECT_EQ(raw.index(), 7296u);
  EXPECT_EQ(raw.get<int32_t>(SHMHeader + 7295 * RingEntry), 9);
  // The total was still 0 before that write, so it is now 1 and the window is the single slot
  // before index 7296.
  ReadResult one = ring_->ReadNew(0, 1);
  ASSERT_EQ(one.samples.size(), 1u);
  EXPECT_EQ(one.samples[0].X, 9);

  // Index and total both garbage: the read is still capped and in bounds.
  raw.set<uint32_t>(0, 0xFFFFFFFFu);
  raw.set<uint64_t>(4, uint64_t{1} << 40);
  ReadResult all = ring_->ReadNew(0, 1);
  EXPECT_EQ(all.samples.size(), RingCap);
  EXPECT_EQ(all.total, uint64_t{1} << 40);
  ring_->WriteSample(1, 2, 3);
  // The writer adds one to whatever total it finds in the header.
  EXPECT_EQ(raw.total(), (uint64_t{1} << 40) + 1);
}

TEST_F(RingTest, SecondCloseIsHarmless) {
  EXPECT_TRUE(ring_->Close().ok());
  EXPECT_TRUE(ring_->Close().ok());
  EXPECT_TRUE(ring_->Unlink().ok());
  // With ring_ null, TearDown has nothing left to close or unlink.
  ring_.reset();
}

TEST(RingErrorTest, ReportsAFailedUnlink) {
  std::unique_ptr<RingBuffer> ring;
  std::string name = uniqueName();
  ASSERT_TRUE(CreateRing(name, &ring).ok());
  EXPECT_TRUE(ring->Unlink().ok());
  // The name went with the first call, so this one fails; the mapping is independent of the name
  // and still closes.
  base::Status again = ring->Unlink();
  EXPECT_EQ(again.message(), "shm_unlink(\"/" + name + "\") returned -1");
  EXPECT_TRUE(ring->Close().ok());
}

}  // namespace
}  // namespace motion::shm
