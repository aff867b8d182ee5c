// The cost of one IIO sample: three raw attributes read and converted.
#include <benchmark/benchmark.h>

#include "motion/linux/discovery.h"
#include "motion/linux/iio_accel.h"
#include "motion/linux/testing/fake_tree.h"

namespace motion::linux_accel {
namespace {

// The tree, discovery and the three opens are set up before the loop, so only Read is timed.
void BM_IioRead(benchmark::State& state) {
  testing_tree::FakeTree t;
  t.AddIio(0, "platform/cros-ec-accel.0",
           {{"name", "cros-ec-accel"},
            {"in_accel_scale", "0.000598550"},
            {"in_accel_x_raw", "-123"},
            {"in_accel_y_raw", "45"},
            {"in_accel_z_raw", "16384"}});
  std::unique_ptr<IioReader> reader;
  if (!IioReader::Open(FindAccelerometers(t.sys(), t.dev())[0].iio, &reader).ok()) {
    // The reader is still null here, so the loop must not be reached.
    state.SkipWithError("open failed");
    return;
  }
  std::array<int32_t, 3> counts{};
  for (auto _ : state) {
    // Keeps the compiler from discarding the status, and the next line does the same for the
    // counts.
    benchmark::DoNotOptimize(reader->Read(&counts));
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_IioRead);

}  // namespace
}  // namespace motion::linux_accel
