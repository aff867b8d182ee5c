#include <limits.h>
#include <unistd.h>

#include <string>

#include "motion/sensor/platform.h"

namespace motion::sensor {
namespace {

constexpr char StandinName[] = "libquimble-spu-standin.so";

// Both frameworks are the sensor stand-in. The daemon finds it in the
// bundle's Frameworks folder next to its Resources folder; programs elsewhere
// in the build tree (tests) fall back to where the build put it.
std::string standinPath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    dir.resize(dir.rfind('/') + 1);
    std::string bundled = dir + "../Frameworks/" + StandinName;
    if (access(bundled.c_str(), F_OK) == 0) return bundled;
  }
  return QUIMBLE_SPU_STANDIN_PATH;
}

}  // namespace

std::string iokitPath() { return standinPath(); }
std::string coreFoundationPath() { return standinPath(); }

}  // namespace motion::sensor
