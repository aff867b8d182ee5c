/*
 * Copies a payload into the caller's block, cut to fit, then advances the counter that announces
 * it.
 */
#include "motion/sensor/snapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "motion/sensor/constants.h"

namespace motion::sensor {

static_assert(std::endian::native == std::endian::little);

Snapshot::Snapshot(uint8_t* block, size_t size) : block_(block), size_(size) {}

void Snapshot::Write(const uint8_t* data, size_t length) {
  // Sizes are unsigned, so subtracting from a smaller size_ would wrap to a huge room.
  size_t room = size_ > SnapHeader ? size_ - SnapHeader : 0;
  std::memcpy(block_ + SnapHeader, data, std::min(length, room));
  bump();
}

void Snapshot::WriteFloat32(float value) {
  if (size_ >= SnapHeader + sizeof value) std::memcpy(block_ + SnapHeader, &value, sizeof value);
  bump();
}

uint32_t Snapshot::counter() const {
  // Acquire pairs with the release in bump(), making the counted payload visible to the caller.
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(block_), __ATOMIC_ACQUIRE);
}

void Snapshot::bump() {
  __atomic_fetch_add(reinterpret_cast<uint32_t*>(block_), 1u, __ATOMIC_RELEASE);
}

}  // namespace motion::sensor
