// Stopping the detector while the real reader, through the sensor stand-in,
// keeps delivering reports at 1 kHz: after Stop nothing may touch the ring's
// mapping. Under ASan a late write into the unmapped ring is a crash; under
// TSan an unsynchronised one is a report.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "daemon/internal/sensor/detector.h"
#include "daemon/internal/sensor/detector_internal.h"

namespace vorple::sensor {
namespace {

using namespace std::chrono_literals;

uint64_t Delivered() {
  using Fn = uint64_t (*)();
  // The reader loaded the stand-in privately; find it by its name.
  void* lib = dlopen("libquimble-spu-standin.so", RTLD_LAZY | RTLD_NOLOAD);
  auto fn = lib ? reinterpret_cast<Fn>(dlsym(lib, "quimble_standin_reports_delivered")) : nullptr;
  return fn ? fn() : 0;
}

TEST(StopWhileStreamingTest, NothingTouchesTheRingAfterStop) {
  char dir[] = "/tmp/quimble-stop-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string fifo = std::string(dir) + "/reports";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("QUIMBLE_SPU_REPORTS", fifo.c_str(), 1);

  // 1 kHz of alternating hard jolts, so hit threads are running too.
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (int i = 0; feeding; ++i) {
      char line[96];
      int x = (i / 8) % 2 ? 65536 * 3 : 0;
      int n = std::snprintf(line, sizeof line,
                            "1000 accel 000000000000%02x%02x%02x%02x000000000000010000000000\n",
                            x & 0xff, (x >> 8) & 0xff, (x >> 16) & 0xff, (x >> 24) & 0xff);
      if (write(fd, line, static_cast<size_t>(n)) != n) break;
    }
    close(fd);
  });

  std::atomic<int> hits{0};
  ASSERT_TRUE(Start(0.5, [&hits](double) { hits++; }).ok());
  motion::shm::RingBuffer* ring = internal::RingForTesting();
  ASSERT_NE(ring, nullptr);
  // Wait until samples flow through the ring and detection is past priming.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (hits.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(hits.load(), 2) << "no hits: reports did not reach the detector";

  Stop();
  EXPECT_NE(access("/dev/shm/quimble_accel", F_OK), 0) << "name not removed";

  // Reports keep arriving and their handler keeps running, writing nowhere.
  uint64_t before = Delivered();
  deadline = std::chrono::steady_clock::now() + 20s;
  while (Delivered() < before + 300 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(Delivered(), before + 300);

  feeding = false;
  feeder.join();
  unlink(fifo.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace vorple::sensor
