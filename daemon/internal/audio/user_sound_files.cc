/*
 * Finds a user's sound by name in a folder and opens what it consists of: one sound file, or a
 * pack, which is a subfolder of them. The name is reduced to a stem, the folder is listed and
 * matched against it, and the matches are opened relative to directory descriptors. The caller
 * gets open descriptors together with a signature built from the metadata of those same open
 * files.
 */
#include "daemon/internal/audio/user_sound_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

namespace vorple::audio {
namespace {

base::Status invalid(std::string message) {
  return base::Status::Error(base::Code::Invalid, std::move(message));
}

// The names in the directory open at `dir`, sorted by bytes, without "."
// and "..". The descriptor stays open.
base::Status listDir(int dir, std::vector<std::string>* names) {
  // closedir closes the descriptor that fdopendir was given, so it gets a duplicate and the
  // caller's stays open.
  int copy = dup(dir);
  if (copy < 0)
    return base::Status::Wrap(base::Code::System, "listing", base::Status::FromErrno(errno));
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    int err = errno;
    close(copy);
    return base::Status::Wrap(base::Code::System, "listing", base::Status::FromErrno(err));
  }
  // A duplicate shares its read position with the original, so an earlier listing would otherwise
  // leave this one starting at the end.
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(std::move(n));
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return {};
}

// Opens `name` inside the directory `dir` for reading: a regular file
// only, never through a symbolic link.
base::Status openRegular(int dir, const std::string& name, int* fd, struct stat* st) {
  // O_NONBLOCK: a FIFO planted under the name must not block the open.
  int f = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (f < 0) {
    int err = errno;
    if (err == ELOOP) return invalid("opening " + base::Quote(name) + ": a symbolic link");
    return base::Status::Wrap(base::Code::System, "opening " + base::Quote(name),
                              base::Status::FromErrno(err));
  }
  // The check is made on the open descriptor, not the name, so it holds for the file that will be
  // read even if the name is replaced meanwhile.
  if (fstat(f, st) != 0 || !S_ISREG(st->st_mode)) {
    close(f);
    return invalid("opening " + base::Quote(name) + ": not a regular file");
  }
  *fd = f;
  return {};
}

// Describes a file by its metadata, without reading its contents. The closing semicolon keeps the
// entries apart when those of a pack are joined.
std::string signatureOf(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime) + ":" +
         std::to_string(st.st_ctime) + ";";
}

}  // namespace

std::string HomeFolder() {
  // A relative HOME is passed over, as it would depend on the working directory; the password
  // database is asked next, and the result is empty when that has no answer either.
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "";
}

base::Status OpenUserSoundFiles(const std::string& folder, std::string_view name,
                                const ReservedName& reserved, UserSoundFiles* out) {
  std::optional<std::string> stem = protocol::StemOfSoundName(name, reserved);
  if (!stem) {
    return base::Status::Error(base::Code::NotFound, "no user sound " + base::Quote(name));
  }
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    int err = errno;
    // A folder that does not exist is reported as NotFound, just like an unknown sound; other
    // failures are System errors.
    return base::Status::Wrap(err == ENOENT ? base::Code::NotFound : base::Code::System,
                              "opening the sounds folder", base::Status::FromErrno(err));
  }
  std::vector<std::string> entries;
  if (base::Status s = listDir(dir.get(), &entries); !s.ok()) return s;
  std::optional<std::string> file;
  bool pack = false;
  for (const std::string& e : entries) {
    // If several files share the stem, the first in byte order wins, which the sorted listing
    // makes repeatable. A file also wins over a pack of the same name.
    if (!file && protocol::SoundFileStem(e) == *stem) file = e;
    if (e == *stem) pack = true;
  }
  if (!file && !pack) {
    return base::Status::Error(base::Code::NotFound, "no user sound " + base::Quote(name));
  }

  // Filled in here and moved to the caller's object only at the end, so a failure on the way
  // leaves that object as it was.
  UserSoundFiles opened;
  opened.stem = *stem;
  std::vector<UserSoundFiles::File>& files = opened.files;
  std::string& signature = opened.signature;
  std::unique_ptr<Fd>& packDir = opened.packDir;
  auto add = [&](int in, const std::string& fileName) -> base::Status {
    int fd = -1;
    struct stat st {};
    if (base::Status s = openRegular(in, fileName, &fd, &st); !s.ok()) return s;
    files.push_back({fileName, std::make_unique<Fd>(fd)});
    signature += signatureOf(st);
    return {};
  };
  if (file) {
    if (base::Status s = add(dir.get(), *file); !s.ok()) return s;
  } else {
    // The listing matched only the name; a plain file or a symbolic link under it fails here and
    // is reported as Invalid.
    int p = openat(dir.get(), stem->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (p < 0) {
      int err = errno;
      return base::Status::Wrap(base::Code::Invalid, "opening pack " + base::Quote(*stem),
                                base::Status::FromErrno(err));
    }
    packDir = std::make_unique<Fd>(p);
    std::vector<std::string> packEntries;
    if (base::Status s = listDir(p, &packEntries); !s.ok()) return s;
    for (const std::string& e : packEntries) {
      if (!protocol::SoundFileStem(e)) continue;  // not a sound, or hidden
      // One entry that cannot be opened as a regular file fails the whole pack; it is not left out
      // quietly.
      if (base::Status s = add(p, e); !s.ok()) return s;
    }
    if (files.empty()) return invalid("pack " + base::Quote(*stem) + " holds no sound");
  }
  *out = std::move(opened);
  return {};
}

}  // namespace vorple::audio
