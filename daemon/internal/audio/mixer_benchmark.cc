// One output block (882 frames, 20 ms at 44100 Hz) with 1, 8 and 64 sounds
// playing. The block must finish far inside its 20 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "daemon/internal/audio/mixer.h"

namespace vorple::audio {
namespace {

constexpr size_t Block = 882;

void BM_MixBlock(benchmark::State& state) {
  const size_t playing = static_cast<size_t>(state.range(0));
  Sound s;
  s.rate = 44100;
  s.channels = 2;
  s.frames = 1 << 20;
  s.samples.resize(2 * s.frames);
  for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = static_cast<float>(i % 200) / 400.0f;
  std::vector<int16_t> out(2 * Block);
  std::unique_ptr<Mixer> m;
  size_t mixed = s.frames;
  for (auto _ : state) {
    // Restart the cursors before they run out; this happens once in about
    // a thousand blocks, too rarely to matter in the timing.
    if (mixed + Block > s.frames) {
      m = std::make_unique<Mixer>(Block);
      for (size_t i = 0; i < playing; ++i) m->Add(&s);
      mixed = 0;
    }
    m->Mix(out.data(), Block);
    mixed += Block;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Block);
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(8)->Arg(64);

}  // namespace
}  // namespace vorple::audio
