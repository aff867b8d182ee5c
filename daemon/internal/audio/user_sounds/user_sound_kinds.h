// The kinds of audio file a user sound may be, one row each: its extension,
// the first bytes a file of that kind starts with, and the libsndfile
// formats that count as that kind. The loader checks a file against the row
// of its extension before libsndfile parses it and after, and the fuzzer
// picks its extension by the same rows, so a new kind is one row here.
//
// Pure functions over a constant table: any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_KINDS_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_KINDS_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace vorple::audio {

// How many first bytes of a file a kind's check looks at, at most.
inline constexpr size_t KindHeadBytes = 12;

struct UserSoundKind {
  std::string_view extension;  // lower case, without the dot
  // Whether `n` first bytes of a file (at most KindHeadBytes) are this
  // kind's. libsndfile picks its parser by the content and reads many more
  // kinds than these, so a file is refused before any parser sees it.
  bool (*startsLike)(const unsigned char* head, size_t n);
  // Whether libsndfile's reading of a file (SF_INFO::format) is this kind.
  bool (*readsAs)(int format);
};

// Every kind, in the order of protocol::AudioExtensions.
std::span<const UserSoundKind> UserSoundKinds();

// The kind of extension `ext` (in any letter case), or nullptr.
const UserSoundKind* FindUserSoundKind(std::string_view ext);

// The first kind whose first bytes `head` shows, or nullptr.
const UserSoundKind* KindStartingLike(const unsigned char* head, size_t n);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_KINDS_H_
