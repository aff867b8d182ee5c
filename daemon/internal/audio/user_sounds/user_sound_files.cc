/*
 * Resolves a sound name in two stages, so that telling whether anything changed needs no sound
 * file opened. FindUserSound turns the name into a stem, lists the folder and collects file names
 * with a signature made from stat data. OpenFilesFolder and OpenUserSoundFile then open what was
 * found, one file at a time. No descriptor is kept between the stages, so a file may be replaced
 * or vanish in the meantime, and the second stage checks each file again on its open descriptor.
 */
#include "daemon/internal/audio/user_sounds/user_sound_files.h"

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

#include "daemon/internal/audio/user_sounds/file_times.h"

namespace vorple::audio {
namespace {

base::Status invalid(std::string message) {
  return base::Status::Error(base::Code::Invalid, std::move(message));
}

// The names in the directory open at `dir`, sorted by bytes, without "."
// and "..". The descriptor stays open.
base::Status listDir(int dir, std::vector<std::string>* names) {
  // closedir also closes the descriptor that fdopendir took over, so the listing works on a
  // duplicate and the caller's stays usable.
  int copy = dup(dir);
  if (copy < 0)
    return base::Status::Wrap(base::Code::System, "listing", base::Status::FromErrno(errno));
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    close(copy);
    return base::Status::Wrap(base::Code::System, "listing", base::Status::FromErrno(err));
  }
  // A duplicate shares its read position with the original, so an earlier listing through `dir`
  // would leave this one starting at the end.
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(std::move(n));
  }
  closedir(d);
  // readdir promises no order; sorting makes the choice among several files, the cut at
  // MaxPackFiles and the signature repeatable.
  std::sort(names->begin(), names->end());
  return {};
}

}  // namespace

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "";
}

base::Status FindUserSound(const std::string& folder, std::string_view name,
                           const ReservedName& reserved, UserSoundFiles* out) {
  std::optional<std::string> stem = protocol::StemOfSoundName(name, reserved);
  if (!stem) {
    return base::Status::Error(base::Code::NotFound, "no user sound " + base::Quote(name));
  }
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    int err = errno;
    return base::Status::Wrap(err == ENOENT ? base::Code::NotFound : base::Code::System,
                              "opening the sounds folder", base::Status::FromErrno(err));
  }
  std::vector<std::string> entries;
  if (base::Status s = listDir(dir.get(), &entries); !s.ok()) return s;
  std::optional<std::string> file;
  bool pack = false;
  for (const std::string& e : entries) {
    // The first match in byte order is kept: boom.flac is taken before boom.wav.
    if (!file && protocol::SoundFileStem(e) == *stem) file = e;
    // Any entry of exactly that name counts, folder or not. A plain file without an extension is
    // found out only by O_DIRECTORY below, and so ends as Invalid rather than NotFound.
    if (e == *stem) pack = true;
  }
  if (!file && !pack) {
    return base::Status::Error(base::Code::NotFound, "no user sound " + base::Quote(name));
  }

  // Each file's own entry, links not followed, so that nothing is opened
  // to tell whether the files changed.
  UserSoundFiles found;
  found.stem = *stem;
  auto add = [&found](int in, const std::string& fileName) {
    struct stat st {};
    // A file that vanished since the listing stays in the list with zeroed fields; opening it
    // later reports the error.
    if (fstatat(in, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
    found.signature += SignatureOf(st);
    found.files.push_back(fileName);
  };
  if (file) {
    add(dir.get(), *file);
  } else {
    Fd p(openat(dir.get(), stem->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (p.get() < 0) {
      int err = errno;
      return base::Status::Wrap(base::Code::Invalid, "opening pack " + base::Quote(*stem),
                                base::Status::FromErrno(err));
    }
    found.pack = true;
    std::vector<std::string> packEntries;
    if (base::Status s = listDir(p.get(), &packEntries); !s.ok()) return s;
    for (const std::string& e : packEntries) {
      if (!protocol::SoundFileStem(e)) continue;  // not a sound, or hidden
      // Counts each sound of the pack but takes only the first MaxPackFiles, so a change to a file
      // past the limit leaves the signature as it was.
      if (found.packFiles++ < MaxPackFiles) add(p.get(), e);
    }
    if (found.files.empty()) return invalid("pack " + base::Quote(*stem) + " holds no sound");
  }
  *out = std::move(found);
  return {};
}

base::Status OpenFilesFolder(const std::string& folder, const UserSoundFiles& found,
                             std::unique_ptr<Fd>* out) {
  auto dir = std::make_unique<Fd>(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir->get() < 0) {
    return base::Status::Wrap(base::Code::System, "opening the sounds folder",
                              base::Status::FromErrno(errno));
  }
  if (found.pack) {
    auto p = std::make_unique<Fd>(
        openat(dir->get(), found.stem.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (p->get() < 0) {
      return base::Status::Wrap(base::Code::Invalid, "opening pack " + base::Quote(found.stem),
                                base::Status::FromErrno(errno));
    }
    // Replacing `dir` closes the sounds folder; the pack's descriptor stays valid without it.
    dir = std::move(p);
  }
  *out = std::move(dir);
  return {};
}

base::Status OpenUserSoundFile(int dir, const std::string& name, std::unique_ptr<Fd>* fd,
                               struct stat* st) {
  // O_NONBLOCK: a FIFO planted under the name must not block the open.
  auto f = std::make_unique<Fd>(
      openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (f->get() < 0) {
    int err = errno;
    // ELOOP is how O_NOFOLLOW reports that the name itself is a symbolic link.
    if (err == ELOOP) return invalid("opening " + base::Quote(name) + ": a symbolic link");
    return base::Status::Wrap(base::Code::System, "opening " + base::Quote(name),
                              base::Status::FromErrno(err));
  }
  // Asks the open descriptor, not the name, so the answer holds for the very file that will be
  // read. A FIFO, which O_NONBLOCK let through the open, is turned away here.
  if (fstat(f->get(), st) != 0 || !S_ISREG(st->st_mode)) {
    return invalid("opening " + base::Quote(name) + ": not a regular file");
  }
  *fd = std::move(f);
  return {};
}

// The closing semicolon keeps the parts of a pack's files apart when they are appended to one
// another.
std::string SignatureOf(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + FileTimes(st) + ";";
}

// Folds only `s`, so `lower` must be in lower case already: "WAV" matches "wav", but nothing
// matches "WAV".
bool EqualsIgnoringCase(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() &&
         std::equal(s.begin(), s.end(), lower.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

}  // namespace vorple::audio
