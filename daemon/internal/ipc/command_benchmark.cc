/*
 * Times DecodeCommand on two lines, a typical config and a ping padded to 65535 bytes, and reports
 * throughput from the line length.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "daemon/internal/ipc/command.h"

namespace {

void BM_DecodeConfig(benchmark::State& state) {
  const std::string line =
      R"({"cmd":"config","sensitivity":0.5,"sound":"what_da_dog_doing","paused":false})";
  vorple::ipc::InboundCommand cmd;
  for (auto _ : state) benchmark::DoNotOptimize(vorple::ipc::DecodeCommand(line, &cmd));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeConfig);

void BM_DecodeLongestLine(benchmark::State& state) {
  std::string line = R"({"cmd":"ping","pad":")";
  // The opening text is 21 bytes, so 65512 x's leave exactly 2 bytes for the closing quote and
  // brace.
  line.append(65535 - line.size() - 2, 'x');
  line += "\"}";
  vorple::ipc::InboundCommand cmd;
  for (auto _ : state) benchmark::DoNotOptimize(vorple::ipc::DecodeCommand(line, &cmd));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeLongestLine);

}  // namespace
