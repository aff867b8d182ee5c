// Fuzzes the daemon's reading of a stored slap profile, which comes from the
// app's settings file and so may hold anything.
//
// Beyond "no crash, no sanitizer report": a text it takes is a profile whose
// own text reads back as the very same numbers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/internal/listen/slap_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<vorple::listen::SlapProfile> profile = vorple::listen::ParseProfile(text);
  if (!profile) return 0;
  const std::string written = vorple::listen::ProfileText(*profile);
  std::optional<vorple::listen::SlapProfile> again = vorple::listen::ParseProfile(written);
  if (!again || again->peak != profile->peak || again->lowShareMin != profile->lowShareMin ||
      again->lowShareMax != profile->lowShareMax || again->highShareMin != profile->highShareMin ||
      again->highShareMax != profile->highShareMax || again->decayDbMin != profile->decayDbMin ||
      again->decayDbMax != profile->decayDbMax || again->attackDbMin != profile->attackDbMin) {
    std::fprintf(stderr, "a profile's own text does not read back: %s\n", written.c_str());
    std::abort();
  }
  return 0;
}
