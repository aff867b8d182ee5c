#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/log.h"
#include "motion/sensor/platform.h"

namespace motion::sensor {
namespace {

constexpr char StandinName[] = "libquimble-spu-standin.so";

// Tests that run an installed daemon name the build tree's stand-in here.
constexpr char StandinVariable[] = "QUIMBLE_SPU_STANDIN";

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

bool ownedByUserOrRoot(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

// Whether no other user can replace anything on the way to `path` (a real
// path, without links): every folder from its own up to the root belongs to
// this user or root and no group or other user may write it, unless it is a
// sticky folder such as /tmp, in which others cannot rename or remove the
// entries they do not own (and every entry on the way is ours or root's).
bool foldersSafe(const std::string& path) {
  std::string dir = path;
  while (dir.size() > 1) {
    dir.erase(std::max<size_t>(dir.rfind('/'), 1));
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !ownedByUserOrRoot(st)) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  }
  return true;
}

// Opens the stand-in named by the variable, once, and returns a path to
// that open file (/proc/self/fd/N), so what is loaded is what was checked:
// a library that this user or root owns, that no group or other user may
// write, in folders that nobody else can change. Empty when refused.
std::string namedStandin(const char* named) {
  std::string path = realPath(named);
  int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedByUserOrRoot(st) ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !foldersSafe(path)) {
    if (fd >= 0) close(fd);
    base::Log(std::string(StandinVariable) + ": not loading " + named +
              ": missing, or writable by other users");
    return {};
  }
  // Left open: the loader opens the library through it, and the process
  // keeps the library for good anyway.
  return "/proc/self/fd/" + std::to_string(fd);
}

// Both frameworks are the sensor stand-in, a build-tree and test tool. The
// daemon finds it in the bundle's Frameworks folder next to its Resources
// folder; other programs of the build tree (tests) where the build put it.
// The build's own path counts only for programs inside the build tree: an
// installed daemon must not load code from wherever the package was built,
// a folder that may belong to anybody on the user's machine. Without a
// stand-in it binds nothing (see platform.h).
std::string standinPath() {
  // secure_getenv: never in a set-user-id program.
  if (const char* named = secure_getenv(StandinVariable); named != nullptr && *named != '\0') {
    return namedStandin(named);
  }
  std::string exe = realPath("/proc/self/exe");
  if (exe.empty()) return {};
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  std::string bundled = dir + "../Frameworks/" + StandinName;
  if (access(bundled.c_str(), F_OK) == 0) return bundled;
  const std::string buildDir = std::string(QUIMBLE_BUILD_DIR) + "/";
  if (exe.compare(0, buildDir.size(), buildDir) == 0) return QUIMBLE_SPU_STANDIN_PATH;
  return {};
}

}  // namespace

// Looked up once, so a refused stand-in is reported once.
std::string iokitPath() {
  static const std::string path = standinPath();
  return path;
}
std::string coreFoundationPath() { return iokitPath(); }

}  // namespace motion::sensor
