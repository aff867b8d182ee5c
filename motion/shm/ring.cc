#include "motion/shm/ring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/log.h"
#include "motion/shm/syscalls.h"

namespace motion::shm {

// Fields are stored in host order; every platform we build for is
// little-endian, which is what the layout requires.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr size_t IndexOff = 0;
constexpr size_t TotalOff = 4;
constexpr size_t RestartsOff = 12;

// All accesses to the mapping are atomic (relaxed) because the other side
// may be touching the same bytes at any moment; ordering comes from the
// explicit fences in WriteSample and ReadNew. Fences rather than
// acquire/release accesses, because the total is not 8-byte aligned, and an
// unaligned load-acquire or store-release faults on arm64 cores without
// LSE2, while plain unaligned accesses do not.
uint32_t loadU32(const uint8_t* p) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(p), __ATOMIC_RELAXED);
}
void storeU32(uint8_t* p, uint32_t v) {
  __atomic_store_n(reinterpret_cast<uint32_t*>(p), v, __ATOMIC_RELAXED);
}
int32_t loadI32(const uint8_t* p) {
  return __atomic_load_n(reinterpret_cast<const int32_t*>(p), __ATOMIC_RELAXED);
}
void storeI32(uint8_t* p, int32_t v) {
  __atomic_store_n(reinterpret_cast<int32_t*>(p), v, __ATOMIC_RELAXED);
}
// The total sits at offset 4, so it is 4- but not 8-byte aligned. It is still
// read and written as one 8-byte access, which arm64 and x86-64 perform as a
// single load or store for plain (relaxed) accesses.
uint64_t loadTotal(const uint8_t* buf) {
  return __atomic_load_n(reinterpret_cast<const uint64_t*>(buf + TotalOff), __ATOMIC_RELAXED);
}
void storeTotal(uint8_t* buf, uint64_t v) {
  __atomic_store_n(reinterpret_cast<uint64_t*>(buf + TotalOff), v, __ATOMIC_RELAXED);
}

uint8_t* entry(uint8_t* buf, uint32_t slot) { return buf + SHMHeader + size_t{slot} * RingEntry; }

std::string slashed(const std::string& name) { return "/" + name; }

// Whether the object `path` exists and belongs to another user: one this
// user may not open (another's 0600 object), or one owned by someone else.
bool heldByAnotherUser(const std::string& path) {
  int fd = shmOpen(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno == EACCES;
  struct stat st;
  const bool other = fstat(fd, &st) == 0 && st.st_uid != geteuid();
  close(fd);
  return other;
}

// "<name>.<uid>.<10 hex digits>": short enough for the 31 characters macOS
// allows a name, with 40 random bits.
std::string ownName(const std::string& name) {
  std::random_device random;
  const uint64_t bits = (uint64_t{random()} << 32 | random()) & 0xFFFFFFFFFFull;
  char hex[11];
  std::snprintf(hex, sizeof hex, "%010llx", static_cast<unsigned long long>(bits));
  return name + "." + std::to_string(geteuid()) + "." + hex;
}

}  // namespace

RingBuffer::RingBuffer(uint8_t* buf, std::string name, int fd)
    : buf_(buf), name_(std::move(name)), fd_(fd) {}

// Ignored: a destructor has nobody to tell, and a mapping or descriptor that
// failed to go is released when the process ends anyway.
RingBuffer::~RingBuffer() { (void)Close(); }

void RingBuffer::WriteSample(int32_t x, int32_t y, int32_t z) {
  // A foreign process may have left an out-of-range index; wrapping it keeps
  // the write inside the mapping.
  uint32_t i = loadU32(buf_ + IndexOff) % RingCap;
  uint8_t* e = entry(buf_, i);
  storeI32(e, x);
  storeI32(e + 4, y);
  storeI32(e + 8, z);
  // The entry before the index, and the index before the total: a reader
  // that sees the new total must also see the new index, or it would pair
  // them wrongly and return an old sample in place of the newest.
  std::atomic_thread_fence(std::memory_order_release);
  storeU32(buf_ + IndexOff, (i + 1) % RingCap);
  std::atomic_thread_fence(std::memory_order_release);
  storeTotal(buf_, loadTotal(buf_) + 1);
}

void RingBuffer::SetRestarts(uint32_t count) { storeU32(buf_ + RestartsOff, count); }

ReadResult RingBuffer::ReadNew(uint64_t lastTotal, double scale) const {
  ReadResult result{{}, loadTotal(buf_)};
  int64_t n = static_cast<int64_t>(result.total - lastTotal);
  if (n <= 0) return result;
  if (n > RingCap) n = RingCap;
  // The mirror of the writer's fences: the index is loaded after the total,
  // and the entries after the index.
  std::atomic_thread_fence(std::memory_order_acquire);
  uint32_t i = loadU32(buf_ + IndexOff) % RingCap;
  std::atomic_thread_fence(std::memory_order_acquire);

  uint32_t count = static_cast<uint32_t>(n);
  uint32_t p = (i + RingCap - count) % RingCap;
  result.samples.resize(count);
  for (Sample& s : result.samples) {
    const uint8_t* e = entry(buf_, p);
    s.X = loadI32(e) / scale;
    s.Y = loadI32(e + 4) / scale;
    s.Z = loadI32(e + 8) / scale;
    if (++p == RingCap) p = 0;
  }
  return result;
}

base::Status RingBuffer::Close() {
  if (buf_ != nullptr) {
    if (munmap(buf_, SHMSize) != 0) return base::Status::FromErrno(errno);
    buf_ = nullptr;
  }
  if (fd_ < 0) return base::Status();
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return base::Status::FromErrno(errno);
  return base::Status();
}

base::Status RingBuffer::Unlink() {
  initSyscalls();
  std::string path = slashed(name_);
  int rc = shmUnlink(path.c_str());
  if (rc < 0) {
    return base::Status::Error(
        base::Code::System, "shm_unlink(" + base::Quote(path) + ") returned " + std::to_string(rc));
  }
  return base::Status();
}

base::Status CreateRing(const std::string& name, std::unique_ptr<RingBuffer>* out) {
  initSyscalls();
  std::string path = slashed(name);
  // An absent object is the normal case; a stale one from a crashed run is
  // removed so the new ring starts from zero.
  (void)shmUnlink(path.c_str());

  // Only an object made here and now is ours. One that is still there after
  // the removal belongs to somebody we may not remove it from (another user,
  // in the sticky /dev/shm): adopting it would let them feed us samples and
  // read ours, so creation fails instead.
  int fd = shmOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    base::Status cause = base::Status::Error(
        base::Code::System, "shm_open(" + base::Quote(path) + ") returned " + std::to_string(fd));
    return base::Status::Wrap(base::Code::System, "shm_open " + name, cause);
  }
  if (ftruncate(fd, static_cast<off_t>(SHMSize)) != 0) {
    base::Status cause = base::Status::FromErrno(errno);
    close(fd);
    return base::Status::Wrap(base::Code::System, "ftruncate " + name, cause);
  }
  void* mem = mmap(nullptr, SHMSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) {
    base::Status cause = base::Status::FromErrno(errno);
    close(fd);
    return base::Status::Wrap(base::Code::System, "mmap " + name, cause);
  }
  std::memset(mem, 0, SHMSize);
  out->reset(new RingBuffer(static_cast<uint8_t*>(mem), name, fd));
  return base::Status();
}

base::Status CreateOwnRing(const std::string& name, std::unique_ptr<RingBuffer>* out) {
  base::Status s = CreateRing(name, out);
  if (s.ok() || !heldByAnotherUser(slashed(name))) return s;
  // A name taken meanwhile (guessed, or by chance) is not ours either: try
  // another, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string own = ownName(name);
    s = CreateRing(own, out);
    if (s.ok()) {
      base::Log("Sample ring: " + slashed(name) + " belongs to another user; using " +
                slashed(own));
      return s;
    }
  }
  return s;
}

}  // namespace motion::shm
