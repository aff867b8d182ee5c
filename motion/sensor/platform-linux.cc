#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether `path` is something only this user or root can change: a file we
// load code from must not be one another user could swap.
bool ownedSafely(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & S_IWOTH) == 0;
}

std::string namedStandin(const char* named) {
  std::string path = realPath(named);
  if (path.empty() || !ownedSafely(path) || !ownedSafely(path.substr(0, path.rfind('/') + 1))) {
    base::Log(std::string(StandinVariable) + ": not loading " + named +
              ": missing, or writable by other users");
    return {};
  }
  return path;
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
