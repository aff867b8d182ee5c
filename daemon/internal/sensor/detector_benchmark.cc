// The detector's cost per sample: the judgement alone, as the detection
// thread runs it for every sample it reads.
#include <benchmark/benchmark.h>

#include <vector>

#include "daemon/internal/sensor/detection.h"

namespace vorple::sensor {
namespace {

void BM_JudgeSample(benchmark::State& state) {
  std::vector<motion::shm::Sample> samples;
  for (int i = 0; i < 1024; ++i) {
    samples.push_back({0.01 * (i % 7), -0.02 * (i % 5), 1.0 + 0.001 * (i % 11)});
  }
  Detection d;
  Settings settings{0.5, false};
  size_t i = 0;
  for (auto _ : state) {
    auto hit = JudgeSample(d, samples[i++ & 1023], settings);
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JudgeSample);

}  // namespace
}  // namespace vorple::sensor
