// Fuzzes the sample ring against a header and entries scribbled over by
// another process. The ring is mapped twice: the RingBuffer's own mapping and
// a second one of the same object standing in for the foreign writer, which
// copies fuzz bytes into the header and a few entries. Then ReadNew and
// WriteSample run on the scribbled ring. Nothing may leave the object: the
// slack past its end in the last page must stay zero, WriteSample may change
// only the header and the one slot it is due to fill, and ReadNew must return
// exactly the samples between the two totals (at most a ring's worth).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "motion/shm/ring.h"

namespace {

using motion::shm::RingBuffer;
using motion::shm::RingCap;
using motion::shm::RingEntry;
using motion::shm::SHMHeader;
using motion::shm::SHMSize;

std::unique_ptr<RingBuffer> ring;
uint8_t* foreign;  // second mapping, one page-rounded length
size_t foreignLen;
std::vector<uint8_t> before(SHMSize);

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "ring: %s\n", what);
  std::abort();
}

uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t u64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void checkSlack() {
  static const std::vector<uint8_t> zeros(4096);
  if (std::memcmp(foreign + SHMSize, zeros.data(), foreignLen - SHMSize) != 0) {
    fail("a write landed past the end of the object");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string name = "quimble_fuzz_ring_" + std::to_string(getpid());
  if (!motion::shm::CreateRing(name, &ring).ok()) fail("cannot create ring");
  int fd = open(("/dev/shm/" + name).c_str(), O_RDWR);
  if (fd < 0) fail("cannot open the object a second time");
  long page = sysconf(_SC_PAGESIZE);
  foreignLen = (SHMSize + page - 1) / page * page;
  void* mem = mmap(nullptr, foreignLen, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) fail("cannot map the object a second time");
  close(fd);
  (void)ring->Unlink();  // ignored: the two mappings are all the fuzzer needs
  foreign = static_cast<uint8_t*>(mem);
  return 0;
}

// Input: 8 bytes lastTotal, 16 bytes header, then (slot u16, 12 bytes) entry
// patches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t head[24] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  uint64_t lastTotal = u64(head);
  std::memcpy(foreign, head + 8, SHMHeader);
  for (size_t off = sizeof head; off + 14 <= size; off += 14) {
    uint32_t slot = (data[off] | data[off + 1] << 8) % RingCap;
    std::memcpy(foreign + SHMHeader + slot * RingEntry, data + off + 2, RingEntry);
  }

  uint64_t total = u64(foreign + 4);
  uint32_t index = u32(foreign) % RingCap;
  motion::shm::ReadResult r = ring->ReadNew(lastTotal, 1);
  if (r.total != total) fail("ReadNew reported another total");
  int64_t n = static_cast<int64_t>(total - lastTotal);
  size_t want = n <= 0 ? 0 : n > RingCap ? RingCap : static_cast<size_t>(n);
  if (r.samples.size() != want) fail("ReadNew returned the wrong number of samples");
  if (want > 0) {
    // The newest sample is the one before the write index.
    const uint8_t* e = foreign + SHMHeader + ((index + RingCap - 1) % RingCap) * RingEntry;
    int32_t x;
    std::memcpy(&x, e, 4);
    if (r.samples.back().X != x) fail("ReadNew's newest sample is not the one before the index");
  }

  std::memcpy(before.data(), foreign, SHMSize);
  ring->WriteSample(0x11111111, 0x22222222, 0x33333333);
  checkSlack();
  if (u32(foreign) != (index + 1) % RingCap) fail("write index not advanced within the ring");
  if (u64(foreign + 4) != total + 1) fail("total not advanced by one");
  if (u32(foreign + 12) != u32(before.data() + 12)) fail("restarts changed");
  size_t slotOff = SHMHeader + index * RingEntry;
  if (std::memcmp(foreign + SHMHeader, before.data() + SHMHeader, slotOff - SHMHeader) != 0 ||
      std::memcmp(foreign + slotOff + RingEntry, before.data() + slotOff + RingEntry,
                  SHMSize - slotOff - RingEntry) != 0) {
    fail("WriteSample touched another slot");
  }
  int32_t xyz[3];
  std::memcpy(xyz, foreign + slotOff, sizeof xyz);
  if (xyz[0] != 0x11111111 || xyz[1] != 0x22222222 || xyz[2] != 0x33333333) {
    fail("WriteSample stored the sample elsewhere");
  }
  return 0;
}
