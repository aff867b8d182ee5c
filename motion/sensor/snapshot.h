// Snapshot: a small block that always holds the latest report of a slow
// sensor (ambient light, lid angle), for a reader elsewhere that polls it.
//
// Layout: bytes 0-3 an unsigned 32-bit little-endian update counter, bytes
// 4-7 unused, the payload from byte SnapHeader on. Each write stores the
// payload and then adds 1 to the counter (release), so a poller that sees the
// counter change knows a new payload is there. The block belongs to the
// caller (it may live in shared memory) and must outlive every writer.
//
// One writer thread at a time.
#ifndef QUIMBLE_MOTION_SENSOR_SNAPSHOT_H_
#define QUIMBLE_MOTION_SENSOR_SNAPSHOT_H_

#include <cstddef>
#include <cstdint>

namespace motion::sensor {

class Snapshot {
 public:
  // `block` must hold at least SnapHeader bytes and be 4-byte aligned; size
  // is usually ALSSize or LidSize.
  Snapshot(uint8_t* block, size_t size);

  // Copies at most size - SnapHeader bytes of `data` to the payload, then
  // bumps the counter.
  void Write(const uint8_t* data, size_t length);
  // Stores `value` as a little-endian 32-bit float at the payload, then bumps
  // the counter.
  void WriteFloat32(float value);

  uint32_t counter() const;

 private:
  void bump();

  uint8_t* block_;
  size_t size_;
};

}  // namespace motion::sensor

#endif  // QUIMBLE_MOTION_SENSOR_SNAPSHOT_H_
