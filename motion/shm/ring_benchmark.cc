/*
 * Times the two paths a ring sees in use, writing one sample and reading a batch of new ones. Each
 * benchmark works on its own ring, whose name is removed as soon as the ring exists.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "motion/shm/ring.h"

namespace motion::shm {
namespace {

std::unique_ptr<RingBuffer> makeRing() {
  std::unique_ptr<RingBuffer> ring;
  base::Status s = CreateRing("quimble_bench_" + std::to_string(getpid()), &ring);
  if (!s.ok()) return nullptr;
  (void)ring->Unlink();  // the mapping stays; nothing is left behind
  return ring;
}

void BM_WriteSample(benchmark::State& state) {
  auto ring = makeRing();
  int32_t v = 0;
  for (auto _ : state) {
    ring->WriteSample(v, v + 1, v + 2);
    ++v;
  }
}
BENCHMARK(BM_WriteSample);

void BM_ReadNew(benchmark::State& state) {
  auto ring = makeRing();
  // Two laps fill each slot and leave the total at 16000, so a read from 16000 - behind returns
  // exactly behind samples.
  for (uint32_t k = 0; k < RingCap * 2; ++k) ring->WriteSample(k, k, k);
  const uint64_t behind = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    ReadResult r = ring->ReadNew(RingCap * 2 - behind, 65536);
    benchmark::DoNotOptimize(r.samples.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadNew)->Arg(1)->Arg(125)->Arg(8000);

}  // namespace
}  // namespace motion::shm
