// The echo canceller's cost per 10 ms frame while the machine plays (the
// filter running) and while it is silent (the microphone passed as it is):
// a hundred frames a second, so 100 us per frame is 1 % of a core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "daemon/internal/listen/echo_canceller.h"

namespace vorple::listen {
namespace {

void frameOut(const int16_t* samples, size_t) { benchmark::DoNotOptimize(samples); }

void BM_CancelFrame(benchmark::State& state) {
  const bool playing = state.range(0) != 0;
  constexpr size_t Frame = EchoCanceller::Frame;
  std::vector<int16_t> played(Frame * 64), heard(Frame * 64);
  unsigned seed = 3;
  for (size_t i = 0; i < played.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    played[i] = playing ? static_cast<int16_t>((seed >> 16) % 8000) - 4000 : 0;
    heard[i] = static_cast<int16_t>(played[i] / 3 + static_cast<int>((seed >> 8) % 64));
  }
  EchoCanceller canceller;
  size_t at = 0;
  for (auto _ : state) {
    canceller.FeedReference(played.data() + at, Frame);
    canceller.FeedMicrophone(heard.data() + at, Frame, frameOut);
    at = (at + Frame) % played.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CancelFrame)->Arg(1)->Arg(0);

}  // namespace
}  // namespace vorple::listen
