/*
 * Ties each accepted file extension to two tests: one on the first bytes of a file, one on the
 * format libsndfile reports for it. Both lookups walk the same constant table, by extension or by
 * leading bytes, and return a pointer into it that stays valid for the whole run, or null when no
 * row fits.
 */
#include "daemon/internal/audio/user_sounds/user_sound_kinds.h"

#include <sndfile.h>

#include <cstring>

#include "daemon/internal/audio/user_sounds/user_sound_files.h"

namespace vorple::audio {
namespace {

// A head too short to hold the bytes at that offset is simply no match; the WAVE test below needs
// 12 bytes.
bool startsWith(const unsigned char* head, size_t n, size_t at, const char* bytes) {
  const size_t len = std::strlen(bytes);
  return n >= at + len && std::memcmp(head + at, bytes, len) == 0;
}

bool wavStart(const unsigned char* h, size_t n) {
  // Bytes 4 to 7 hold the RIFF chunk's size, which varies, so they are not compared.
  return startsWith(h, n, 0, "RIFF") && startsWith(h, n, 8, "WAVE");
}
bool flacStart(const unsigned char* h, size_t n) { return startsWith(h, n, 0, "fLaC"); }
bool oggStart(const unsigned char* h, size_t n) { return startsWith(h, n, 0, "OggS"); }
// An ID3 tag, or straight an MPEG audio frame's sync bits.
bool mp3Start(const unsigned char* h, size_t n) {
  // The sync is eleven set bits: all of the first byte and the top three of the second. For 0xFF
  // 0xFB, 0xFB & 0xE0 is 0xE0, which matches.
  return startsWith(h, n, 0, "ID3") || (n >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0);
}

// libsndfile packs container and sample encoding into one int; these masks separate them.
int major(int format) { return format & SF_FORMAT_TYPEMASK; }
int sub(int format) { return format & SF_FORMAT_SUBMASK; }

// A WAV of uncompressed samples.
bool wavFormat(int f) {
  const int s = sub(f);
  return (major(f) == SF_FORMAT_WAV || major(f) == SF_FORMAT_WAVEX) &&
         (s == SF_FORMAT_PCM_U8 || s == SF_FORMAT_PCM_16 || s == SF_FORMAT_PCM_24 ||
          s == SF_FORMAT_PCM_32 || s == SF_FORMAT_FLOAT || s == SF_FORMAT_DOUBLE);
}
bool flacFormat(int f) { return major(f) == SF_FORMAT_FLAC; }
// Vorbis or Opus in Ogg, whichever of the Ogg extensions.
bool oggFormat(int f) {
  return major(f) == SF_FORMAT_OGG && (sub(f) == SF_FORMAT_VORBIS || sub(f) == SF_FORMAT_OPUS);
}
bool mp3Format(int f) { return major(f) == SF_FORMAT_MPEG && sub(f) == SF_FORMAT_MPEG_LAYER_III; }

constexpr UserSoundKind Kinds[] = {
    {"wav", wavStart, wavFormat}, {"flac", flacStart, flacFormat}, {"ogg", oggStart, oggFormat},
    {"oga", oggStart, oggFormat}, {"opus", oggStart, oggFormat},   {"mp3", mp3Start, mp3Format},
};

}  // namespace

std::span<const UserSoundKind> UserSoundKinds() { return Kinds; }

const UserSoundKind* FindUserSoundKind(std::string_view ext) {
  for (const UserSoundKind& kind : Kinds) {
    if (EqualsIgnoringCase(ext, kind.extension)) return &kind;
  }
  return nullptr;
}

// The Ogg rows share one test, so the first in the table answers: an Opus file gives the "ogg"
// kind, never "opus".
const UserSoundKind* KindStartingLike(const unsigned char* head, size_t n) {
  for (const UserSoundKind& kind : Kinds) {
    if (kind.startsLike(head, n)) return &kind;
  }
  return nullptr;
}

}  // namespace vorple::audio
