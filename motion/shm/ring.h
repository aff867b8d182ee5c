// The sample ring: a fixed-size circular buffer of three-axis samples in a
// named POSIX shared-memory object, carrying accelerometer samples from the
// motion sensor reader to the slap detector.
//
// Layout of the 96016-byte object (all fields little-endian):
//   0   u32  write index: slot the next sample goes to
//   4   u64  total: samples written since creation (unaligned, accessed as one
//            8-byte value)
//   12  u32  restarts
//   16  8000 entries of three i32 (x, y, z), raw sensor units
//
// Threads: one writer (WriteSample, SetRestarts) and one reader (ReadNew) may
// run concurrently without a lock. The writer stores entry, then write index,
// then total, with a release fence between each step and the next; the
// reader loads total, then write index, then entries, with an acquire fence
// between each step and the next. So a reader never pairs a total with an
// older write index; the one mismatch left, a write landing between its two
// header loads, moves that read's window one sample forward (the oldest due
// sample is skipped, the newest returned early and once more on the next
// read). CreateRing, Close and Unlink must not run concurrently with anything
// on the same ring.
//
// Another process of the same user may map and scribble over the object. A
// write index of RingCap or more found in the header is reduced modulo
// RingCap on both sides, so no access ever leaves the mapping; totals that
// jump around only produce odd (but bounded, at most RingCap) reads.
#ifndef QUIMBLE_MOTION_SHM_RING_H_
#define QUIMBLE_MOTION_SHM_RING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace motion::shm {

inline constexpr size_t SHMHeader = 16;
inline constexpr uint32_t RingCap = 8000;
inline constexpr size_t RingEntry = 12;
inline constexpr size_t SHMSize = 96016;
static_assert(SHMHeader + RingCap * RingEntry == SHMSize);

// One sample scaled to floating point.
struct Sample {
  double X, Y, Z;
};

struct ReadResult {
  std::vector<Sample> samples;  // oldest first
  uint64_t total;               // pass as lastTotal next time
};

class RingBuffer {
 public:
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;
  // Closes the mapping if Close has not been called (errors are dropped).
  // Does not remove the name.
  ~RingBuffer();

  // Appends one raw sample. Single writer; constant time, no allocation, no
  // system call.
  void WriteSample(int32_t x, int32_t y, int32_t z);

  // Stores the restart count in the header.
  void SetRestarts(uint32_t count);

  // Everything written since `lastTotal` (at most RingCap samples, the newest
  // ones), each axis divided by `scale`, and the total to pass next time.
  // When lastTotal is not below the current total, returns no samples and
  // the current total. Single reader.
  ReadResult ReadNew(uint64_t lastTotal, double scale) const;

  // Unmaps and closes the descriptor. If unmapping fails, returns that error
  // and keeps the descriptor. A second Close returns ok and does nothing.
  // Neither side may use the ring after Close.
  base::Status Close();

  // Removes the object's name from the system ("shm_unlink(%q) returned %d"
  // on failure). The mapping, if still open, stays usable.
  base::Status Unlink();

  // The bare name given to CreateRing.
  const std::string& name() const { return name_; }

 private:
  friend base::Status CreateRing(const std::string& name, std::unique_ptr<RingBuffer>* out);

  // CreateRing(name), unless the object of that name belongs to another user
  // (two users logged in at once, or one who took the name first): then the
  // ring gets a name of this user's own, "<name>.<uid>.<10 random hex
  // digits>", which others can neither predict nor take, and one log line
  // names it. The handle's name() says which name was used. Errors as
  // CreateRing's, for the name that was tried last.
  base::Status CreateOwnRing(const std::string& name, std::unique_ptr<RingBuffer>* out);
  RingBuffer(uint8_t* buf, std::string name, int fd);

  uint8_t* buf_;  // the whole mapping, nullptr once unmapped
  std::string name_;
  int fd_;  // -1 once closed
};

// Removes any object of that name, creates it anew (mode 0600), sizes it to
// SHMSize, maps it and zeroes it. On success stores the handle in *out. An
// object that cannot be removed (another user's) is never opened: creation
// then fails with "shm_open %s: %w", as for any other failed open.
base::Status CreateRing(const std::string& name, std::unique_ptr<RingBuffer>* out);

// CreateRing(name), unless the object of that name belongs to another user
// (two users logged in at once, or one who took the name first): then the
// ring gets a name of this user's own, "<name>.<uid>.<10 random hex
// digits>", which others can neither predict nor take, and one log line
// names it. The handle's name() says which name was used. Errors as
// CreateRing's, for the name that was tried last.
base::Status CreateOwnRing(const std::string& name, std::unique_ptr<RingBuffer>* out);

}  // namespace motion::shm

#endif  // QUIMBLE_MOTION_SHM_RING_H_
