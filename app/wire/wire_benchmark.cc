// Throughput of the client's output path: cutting lines and decoding events.
#include <benchmark/benchmark.h>

#include <string>

#include "app/wire/inbound_event.h"
#include "app/wire/line_cutter.h"

namespace {

void BM_CutAndDecodeHitLines(benchmark::State& state) {
  const size_t chunkSize = static_cast<size_t>(state.range(0));
  std::string stream;
  while (stream.size() < (1 << 20)) stream += "{\"type\":\"event\",\"action\":\"hit\"}\n";
  for (auto _ : state) {
    LineCutter cutter;
    size_t events = 0;
    for (size_t at = 0; at < stream.size(); at += chunkSize) {
      cutter.append(std::string_view(stream).substr(at, chunkSize), [&](std::string_view line) {
        if (decodeInboundEvent(line)) ++events;
      });
    }
    // Makes the count observable, so the optimiser cannot drop the decoding that produced it.
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
  // One line with its LF is 32 bytes, so the 1 MiB stream counts as 32768 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size() / 32));
}
// At 7 bytes each 32-byte line spans several chunks and is pieced together in the cutter's buffer.
// 4096 and 65536 are multiples of 32, so those chunks end on a LF.
BENCHMARK(BM_CutAndDecodeHitLines)->Arg(7)->Arg(4096)->Arg(65536);

void BM_LongPartialLine(benchmark::State& state) {
  // A line arriving in many small pieces must not cost quadratic time.
  const std::string piece(512, 'x');
  for (auto _ : state) {
    LineCutter cutter;
    // 4096 pieces of 512 bytes build a 2 MiB partial line; this callback never runs, and the "\n"
    // below hands the line over.
    for (int i = 0; i < 4096; ++i) cutter.append(piece, [](std::string_view) {});
    cutter.append("\n", [](std::string_view line) { benchmark::DoNotOptimize(line.size()); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096 * 512);
}
BENCHMARK(BM_LongPartialLine);

}  // namespace
