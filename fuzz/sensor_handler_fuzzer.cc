// Fuzzes the motion sensor reader's report handlers with reports of any
// length and content, the way a misbehaving driver could deliver them.
//
// Start-up runs the real reader (over the stand-in frameworks with an empty
// report stream) on a thread of its own so the handlers' sinks are published:
// two real rings and two snapshot blocks sized exactly, on the heap, so an
// overrun is an ASan report. Each input's first byte picks the handler, the
// rest is the report. Besides memory safety it checks what each handler must
// do with the report: keep one IMU report of the exact length in eight, with
// the axes decoded; store an ambient-light report of the exact length; store
// a lid angle from a report that has one; ignore everything else.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "motion/sensor/constants.h"
#include "motion/sensor/platform.h"
#include "motion/sensor/reader.h"
#include "motion/sensor/reader_internal.h"
#include "motion/sensor/report.h"
#include "motion/sensor/snapshot.h"
#include "motion/shm/ring.h"

namespace {

using namespace motion::sensor;
using motion::shm::RingBuffer;

struct Imu {
  std::unique_ptr<RingBuffer> ring;
  uint64_t total = 0;
  int pending = 0;  // kept reports since the last stored one
};

struct World {
  Imu accel, gyro;
  uint8_t* alsBlock = new uint8_t[ALSSize]();
  uint8_t* lidBlock = new uint8_t[LidSize]();
  Snapshot als{alsBlock, ALSSize};
  Snapshot lid{lidBlock, LidSize};
};

World* world;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sensor handler: %s\n", what);
  std::abort();
}

void makeRing(const char* kind, Imu* imu) {
  std::string name = "quimble_fuzz_" + std::string(kind) + "_" + std::to_string(getpid());
  if (!motion::shm::CreateRing(name, &imu->ring).ok()) fail("cannot create ring");
  (void)imu->ring->Unlink();  // the mapping is all the fuzzer needs
}

// Feeds well-formed reports until one reaches the ring, which also puts the
// handler's one-in-eight counter at a known zero.
void synchronise(void (*handler)(void*, IOReturn, void*, int32_t, uint32_t, uint8_t*, intptr_t),
                 Imu* imu) {
  uint8_t report[IMUReportLen] = {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (imu->ring->ReadNew(0, 1).total == 0) {
    if (std::chrono::steady_clock::now() > deadline) fail("reader never published its sinks");
    handler(nullptr, 0, nullptr, 0, 0, report, IMUReportLen);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  imu->total = 1;
  imu->pending = 0;
}

void checkImu(void (*handler)(void*, IOReturn, void*, int32_t, uint32_t, uint8_t*, intptr_t),
              Imu* imu, uint8_t* report, intptr_t length) {
  handler(nullptr, 0, nullptr, 0, 0, report, length);
  motion::shm::ReadResult r = imu->ring->ReadNew(imu->total, 1);
  bool kept = length == IMUReportLen && ++imu->pending == IMUDecimation;
  if (!kept) {
    if (!r.samples.empty()) fail("an IMU report that should be dropped reached the ring");
    return;
  }
  imu->pending = 0;
  if (r.samples.size() != 1) fail("a kept IMU report did not reach the ring");
  imu->total = r.total;
  IMUSample want = ParseIMUReport(report);
  const motion::shm::Sample& got = r.samples[0];
  if (got.X != want.x || got.Y != want.y || got.Z != want.z) fail("IMU axes decoded wrongly");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
  world = new World;
  makeRing("accel", &world->accel);
  makeRing("gyro", &world->gyro);
  Config cfg;
  cfg.AccelRing = world->accel.ring.get();
  cfg.GyroRing = world->gyro.ring.get();
  cfg.ALSSnap = &world->als;
  cfg.LidSnap = &world->lid;
  std::thread([cfg] {
    base::Status s = Run(cfg);
    std::fprintf(stderr, "reader stopped: %s\n", s.ToString().c_str());
    std::abort();
  }).detach();
  synchronise(accelCallback, &world->accel);
  synchronise(gyroCallback, &world->gyro);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int which = data[0] % 4;
  // A copy of exactly the report's length, so reading past it is caught.
  std::vector<uint8_t> report(data + 1, data + size);
  auto length = static_cast<intptr_t>(report.size());
  switch (which) {
    case 0:
      checkImu(accelCallback, &world->accel, report.data(), length);
      break;
    case 1:
      checkImu(gyroCallback, &world->gyro, report.data(), length);
      break;
    case 2: {
      uint32_t before = world->als.counter();
      alsCallback(nullptr, 0, nullptr, 0, 0, report.data(), length);
      bool stored = length == ALSReportLen;
      if (world->als.counter() != before + (stored ? 1 : 0)) fail("ambient-light counter wrong");
      if (stored && std::memcmp(world->alsBlock + SnapHeader, report.data(), ALSReportLen) != 0) {
        fail("ambient-light payload wrong");
      }
      break;
    }
    case 3: {
      uint32_t before = world->lid.counter();
      lidCallback(nullptr, 0, nullptr, 0, 0, report.data(), length);
      bool stored = length >= LidReportLen && report[0] == 1;
      if (world->lid.counter() != before + (stored ? 1 : 0)) fail("lid counter wrong");
      if (stored) {
        float angle;
        std::memcpy(&angle, world->lidBlock + SnapHeader, sizeof angle);
        float want = static_cast<float>((report[1] | report[2] << 8) & 0x1FF);
        if (angle != want) fail("lid angle wrong");
      }
      break;
    }
  }
  return 0;
}
