// The reader end to end: real loader binding, the stand-in frameworks loaded
// from their built path, reports streamed through a FIFO while Run runs on a
// thread of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "motion/sensor/reader_internal.h"
#include "motion/sensor/testing/scenario.h"

namespace motion::sensor {
namespace {

using scenario::imuBytes;
using scenario::Standin;
using scenario::standin;
using scenario::startRun;
using scenario::uniqueName;
using scenario::waitFor;

std::string makeFifo() {
  std::string path = "/tmp/" + uniqueName("fifo");
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) return "";
  setenv("QUIMBLE_SPU_REPORTS", path.c_str(), 1);
  return path;
}

// A fresh FIFO for the stand-in and a private ring whose name is already
// gone. Returns what failed, or "".
std::string makeFifoAndRing(std::string* fifo, std::unique_ptr<shm::RingBuffer>* ring) {
  *fifo = makeFifo();
  if (fifo->empty()) return "mkfifo failed";
  if (!shm::CreateRing(uniqueName("ring"), ring).ok()) return "CreateRing failed";
  // Ignored: only the mapping is needed, and the name is unique to this test.
  (void)(*ring)->Unlink();
  return "";
}

// Writes `count` accelerometer reports with equal axes (the report number) to
// the FIFO, `delayUs` apart, then closes it. Runs until done.
std::thread streamReports(const std::string& fifo, int count, int delayUs) {
  return std::thread([fifo, count, delayUs] {
    FILE* out = std::fopen(fifo.c_str(), "w");  // waits for the stand-in to open it
    if (out == nullptr) return;
    unlink(fifo.c_str());  // both ends are open; the name is no longer needed
    for (int k = 1; k <= count; ++k) {
      std::fprintf(out, "%d accel %s\n", delayUs,
                   imuBytes(k * 65536, -k * 65536, k * 32768).c_str());
      if (k % 8 == 0) std::fflush(out);
    }
    std::fclose(out);
  });
}

TEST(ReaderE2ETest, FifoReportsLandInTheRing) {
  EXPECT_SCENARIO([]() -> std::string {
    std::string fifo;
    std::unique_ptr<shm::RingBuffer> ring;
    if (std::string err = makeFifoAndRing(&fifo, &ring); !err.empty()) return err;
    Config cfg;
    cfg.AccelRing = ring.get();
    auto outcome = startRun(cfg);
    std::thread writer = streamReports(fifo, 40, 1000);

    uint64_t last = 0;
    std::vector<shm::Sample> got;
    bool complete = waitFor([&] {
      shm::ReadResult r = ring->ReadNew(last, 65536);
      got.insert(got.end(), r.samples.begin(), r.samples.end());
      last = r.total;
      return got.size() >= 5;
    });
    writer.join();
    if (!complete) return "only " + std::to_string(got.size()) + " samples arrived";
    if (outcome->returned.load()) return "Run returned: " + outcome->status.ToString();
    for (size_t i = 0; i < got.size(); ++i) {
      double k = 8.0 * static_cast<double>(i + 1);  // the 8th, 16th, ... report
      if (got[i].X != k || got[i].Y != -k || got[i].Z != k / 2) {
        return "sample " + std::to_string(i) + " is (" + std::to_string(got[i].X) + ", " +
               std::to_string(got[i].Y) + ", " + std::to_string(got[i].Z) + ")";
      }
    }
    if (!waitFor([] { return standin().delivered() == 40; })) return "not every report delivered";
    if (ring->ReadNew(0, 1).total != 5) return "more than one sample per eight reports";
    DetachSinks();
    return ring->Close().ok() ? "" : "close failed";
  });
}

// Detaching while reports stream in: afterwards the ring is never written
// again, so it can be closed under the running reader.
TEST(ReaderE2ETest, DetachSinksStopsWritesWhileReportsStream) {
  EXPECT_SCENARIO([]() -> std::string {
    std::string fifo;
    std::unique_ptr<shm::RingBuffer> ring;
    if (std::string err = makeFifoAndRing(&fifo, &ring); !err.empty()) return err;
    Config cfg;
    cfg.AccelRing = ring.get();
    startRun(cfg);
    std::thread writer = streamReports(fifo, 8000, 100);
    Standin s = standin();

    bool flowing = waitFor([&] { return ring->ReadNew(0, 1).total >= 20; });
    DetachSinks();
    uint64_t frozen = ring->ReadNew(0, 1).total;
    uint64_t deliveredAtDetach = s.delivered();
    bool more = waitFor([&] { return s.delivered() >= deliveredAtDetach + 400; });
    uint64_t after = ring->ReadNew(0, 1).total;
    // Closing unmaps the ring; a handler writing after this would crash.
    base::Status closed = ring->Close();
    bool evenMore = waitFor([&] { return s.delivered() >= deliveredAtDetach + 800; });
    writer.detach();  // the stream goes on; the process ends with the scenario
    if (!flowing) return "no samples before detaching";
    if (!more || !evenMore) return "reports stopped flowing";
    if (after != frozen) return "ring written after DetachSinks";
    return closed.ok() ? "" : closed.ToString();
  });

  // Detaching and closing while Run is still setting up, right as it is
  // about to store the restart count (an end of input at the daemon's
  // start): the store must happen before DetachSinks returns, or not at all.
  EXPECT_SCENARIO([]() -> std::string {
    setenv("QUIMBLE_SPU_REPORTS", "/dev/null", 1);
    std::unique_ptr<shm::RingBuffer> ring;
    if (!shm::CreateRing(uniqueName("restarts"), &ring).ok()) return "CreateRing failed";
    (void)ring->Unlink();  // ignored: only the mapping is needed
    std::atomic<bool> closed{false};
    std::thread stopper;
    internal::SetBeforeRestartsHookForTesting([&] {
      stopper = std::thread([&] {
        DetachSinks();
        closed = ring->Close().ok();
      });
      // Long enough for an unguarded stop to unmap the ring under us.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    Config cfg;
    cfg.AccelRing = ring.get();
    cfg.Restarts = 7;
    auto outcome = startRun(cfg);
    bool done = waitFor([&] { return closed.load(); });
    // Past the store and into its run loop: Run is through its set-up.
    bool running = scenario::waitUntilRunning(standin());
    if (stopper.joinable()) stopper.join();
    if (!done) return "the ring was never closed";
    if (!running) return "Run never reached its run loop";
    return outcome->returned.load() ? "Run returned: " + outcome->status.ToString() : "";
  });

  // Detaching before Run has even published its sinks holds as well.
  EXPECT_SCENARIO([]() -> std::string {
    std::string fifo;
    std::unique_ptr<shm::RingBuffer> ring;
    if (std::string err = makeFifoAndRing(&fifo, &ring); !err.empty()) return err;
    DetachSinks();
    Config cfg;
    cfg.AccelRing = ring.get();
    cfg.Restarts = 9;
    startRun(cfg);
    std::thread writer = streamReports(fifo, 64, 0);
    bool delivered = waitFor([] { return standin().delivered() == 64; });
    writer.join();
    if (!delivered) return "reports not delivered";
    if (ring->ReadNew(0, 1).total != 0) return "ring written after DetachSinks";
    return "";
  });
}

}  // namespace
}  // namespace motion::sensor
