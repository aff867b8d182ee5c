// Fuzzes the app's side of the daemon's output: the byte stream is cut into
// chunks at points the fuzzer picks, fed through the line cutter, and every
// line it completes goes through the event decoder.
//
// Checks: the lines handed out are exactly the stream split at its LFs, in
// order, whatever the chunking; what waits afterwards is the text after the
// last LF; a decoded event came from a line holding one JSON object, with a
// string "type".
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/inbound_event.h"
#include "app/wire/line_cutter.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "app wire: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Up to 16 cut points come first; the rest is the stream.
  std::vector<size_t> cuts;
  size_t cutCount = in.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t k = 0; k < cutCount; ++k) cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 4096));
  std::string stream = in.ConsumeRemainingBytesAsString();

  std::vector<std::string> lines;
  LineCutter cutter;
  auto onLine = [&](std::string_view line) {
    if (line.find('\n') != std::string_view::npos) fail("a line holds a LF");
    lines.emplace_back(line);
    std::optional<InboundEvent> event = decodeInboundEvent(line);
    if (!event) return;
    // nlohmann is also the decoder's parser, but this re-checks the shape
    // the decoder promises rather than how it got there.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) fail("decoded a line that is not one object");
    auto type = value.find("type");
    if (type == value.end() || !type->is_string() || type->get<std::string>() != event->type) {
      fail("decoded type differs from the line's");
    }
  };
  size_t pos = 0;
  for (size_t cut : cuts) {
    size_t len = std::min(cut, stream.size() - pos);
    cutter.append(std::string_view(stream).substr(pos, len), onLine);
    pos += len;
  }
  cutter.append(std::string_view(stream).substr(pos), onLine);

  std::vector<std::string> want;
  size_t start = 0;
  for (size_t lf = stream.find('\n'); lf != std::string::npos; lf = stream.find('\n', start)) {
    want.push_back(stream.substr(start, lf - start));
    start = lf + 1;
  }
  if (lines != want) fail("lines differ from the stream split at its LFs");
  if (cutter.pending() != std::string_view(stream).substr(start)) fail("wrong bytes left waiting");
  return 0;
}
