// The files of a user sound, found by name in the sounds folder and opened
// safely: every open is relative to the folder's descriptor and refuses
// symbolic links (O_NOFOLLOW), and only regular files are taken, so no link
// leads out of the folder and no FIFO planted under a name blocks the
// daemon. Decoding them is user_sounds.cc's.
//
// Pure functions of their arguments and the files; any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUND_FILES_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUND_FILES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "daemon/internal/audio/user_sounds.h"

namespace vorple::audio {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A user sound's files, each open already, so that the signature describes
// exactly what is read.
struct UserSoundFiles {
  struct File {
    std::string name;
    std::unique_ptr<Fd> fd;
  };
  std::string stem;         // the file stem or pack folder the name stands for
  std::vector<File> files;  // a pack's in file-name order
  // Device, inode, size and change times of each file.
  std::string signature;
  std::unique_ptr<Fd> packDir;
};

// Finds `name` in `folder` and opens its file, or its pack's files. Errors:
// NotFound when nothing in the folder has that name (or the folder does not
// exist); any other kind means a file of that name exists but cannot be
// opened, or a pack holds no sound.
base::Status OpenUserSoundFiles(const std::string& folder, std::string_view name,
                                const ReservedName& reserved, UserSoundFiles* out);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUND_FILES_H_
