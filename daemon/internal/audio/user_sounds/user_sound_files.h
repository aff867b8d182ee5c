// The files of a user sound, found by name in the sounds folder and opened
// safely: every open is relative to the folder's descriptor and refuses
// symbolic links (O_NOFOLLOW), and only regular files are taken, so no link
// leads out of the folder and no FIFO planted under a name blocks the
// daemon. Finding them opens none; they are opened one at a time as they
// are read. Decoding them is user_sounds.cc's.
//
// Pure functions of their arguments and the files; any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_FILES_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_FILES_H_

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/unique_fd.h"
#include "daemon/internal/audio/user_sounds/user_sounds.h"

namespace vorple::audio {

using Fd = base::UniqueFd;

// The files a name stands for, found in the folder but not opened.
struct UserSoundFiles {
  std::string stem;                // the file stem or pack folder the name stands for
  bool pack = false;               // the files are in the pack's folder `stem`
  std::vector<std::string> files;  // a pack's first MaxPackFiles, in file-name order
  size_t packFiles = 0;            // the audio files of a pack, loaded or not
  // Identifies the files (device, inode, size, times to the nanosecond),
  // so a later look can tell whether they changed without reading them.
  std::string signature;
};

// Finds `name` in `folder` and gives its file, or its pack's first
// MaxPackFiles files, with their signature (from each file's own entry,
// links not followed), opening none of them. Errors: NotFound when nothing
// in the folder has that name (or the folder does not exist); any other
// kind means a file or pack of that name exists but cannot be used (a pack
// that cannot be opened or holds no sound).
base::Status FindUserSound(const std::string& folder, std::string_view name,
                           const ReservedName& reserved, UserSoundFiles* out);

// Opens the folder the files found are in: the sounds folder, or the pack's.
base::Status OpenFilesFolder(const std::string& folder, const UserSoundFiles& found,
                             std::unique_ptr<Fd>* out);

// Opens `name` inside the folder open at `dir` for reading: a regular file
// only, never through a symbolic link, and without waiting on a FIFO.
// *st is the open file's.
base::Status OpenUserSoundFile(int dir, const std::string& name, std::unique_ptr<Fd>* fd,
                               struct stat* st);

// One file's part of a signature.
std::string SignatureOf(const struct stat& st);

// Whether `s` is `lower` in any letter case (of ASCII letters).
bool EqualsIgnoringCase(std::string_view s, std::string_view lower);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_FILES_H_
