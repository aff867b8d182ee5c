// Fuzzes the load path of the user's own sounds: whatever bytes a file in
// the sounds folder holds, decoding either fails with an error or yields a
// stereo sound at the output's rate within the limits, every sample finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/internal/audio/user_sounds/user_sound_kinds.h"
#include "daemon/internal/audio/user_sounds/user_sounds.h"
#include "protocol/facts.h"

// Debian 12's libsndfile 1.2.0 leaks the vorbis_info of an Ogg Vorbis
// stream whose headers are damaged (found by this target): a few kB per
// such file, in the library, not in our load path.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int Rate = 44100;
  // The extension its first bytes ask for, so that every parser is reached
  // from the seeds; under any other the file is refused before parsing,
  // as it is when no kind starts so.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vorple::audio::UserSoundKind* kind = vorple::audio::KindStartingLike(data, size);
  const std::string_view ext =
      kind != nullptr ? kind->extension : vorple::audio::UserSoundKinds()[0].extension;
  vorple::audio::Sound sound;
  base::Status s = vorple::audio::DecodeUserSoundBytes(bytes, ext, Rate, &sound);
  if (!s.ok()) return 0;
  // 30 s and its slack, at most doubled by the conversion's rounding.
  const double maxFrames =
      (protocol::MaxUserSoundSeconds + protocol::LengthSlackSeconds) * Rate + 2;
  if (sound.rate != Rate || sound.channels != 2 || sound.frames == 0 ||
      sound.samples.size() != 2 * sound.frames || static_cast<double>(sound.frames) > maxFrames) {
    std::abort();
  }
  for (float v : sound.samples) {
    if (!std::isfinite(v)) std::abort();
  }
  return 0;
}
