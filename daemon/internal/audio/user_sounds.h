// User sounds: audio files the user put into their sounds folder, found by
// name, opened safely, decoded with libsndfile and converted once to the
// output's rate and to stereo.
//
// A name stands for a file "<name>.<ext>" directly in the folder (ext one of
// protocol::kAudioExtensions, in any letter case) or for a sub-folder
// "<name>", a pack, whose files of those kinds each hit picks from. When a
// name has both, the file wins; of several files, the first by bytes of
// their names. A user file whose stem is a reserved name (a built-in sound,
// or "default") goes by the stem followed by " (mine)", so it never hides a
// built-in one. The limits are protocol/facts.h's too.
//
// Only regular files inside the folder are opened: every open is relative
// to the folder's descriptor and refuses symbolic links (O_NOFOLLOW), so no
// link leads out of it.
//
// Everything here is a pure function of its arguments and the files; any
// thread may call it. The player calls it from its loader thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "daemon/internal/audio/sound.h"
#include "protocol/facts.h"

namespace vorple::audio {

// A loaded user sound: one file's sound, or a pack's, in file-name order.
struct UserSound {
  std::vector<Sound> sounds;
  // Identifies the files it came from (device, inode, size, change time),
  // so a reload can tell whether they changed.
  std::string signature;
  size_t bytes = 0;  // samples held, in bytes
};

// Tells whether a stem belongs to a built-in sound (or "default").
using ReservedName = protocol::ReservedName;

// Decodes a whole audio file read from `bytes` and converts it to stereo at
// `rate`. Invalid for anything libsndfile cannot read, a sound with no
// frames, one over the limits above, or one SDL cannot convert.
base::Status DecodeUserSoundBytes(std::string_view bytes, int rate, Sound* out);

// Finds `name` in `folder`, opens its file or its pack's files and decodes
// them. When `cached` holds the same files (same signature), *out is left
// alone and *unchanged is set. Errors: NotFound when nothing in the folder
// has that name (or the folder does not exist); any other kind means a file
// of that name exists but cannot be used. A pack fails as a whole when one
// of its files does, and when it holds none or more than MaxLoadedUserBytes.
base::Status LoadUserSound(const std::string& folder, std::string_view name,
                           const ReservedName& reserved, int rate, const std::string& cached,
                           UserSound* out, bool* unchanged);

// The sounds folder of the user running the daemon: on Linux
// $XDG_DATA_HOME/quimble/sounds (default ~/.local/share/quimble/sounds), on
// macOS ~/Library/Application Support/Quimble/Sounds. Empty when no home is
// known.
std::string UserSoundsFolder();

// The user's home folder: $HOME when it is absolute, else the password
// database's entry; empty when neither is known.
std::string HomeFolder();

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_H_
