/*
 * Each root comes from its environment variable or, when that is unset or empty, from a fixed
 * default.
 */
#include "motion/linux/roots.h"

#include <stdlib.h>

namespace motion::linux_accel {
namespace {

std::string rootFrom(const char* variable, const char* fallback) {
  // secure_getenv: a set-user-id or set-capability program ignores them.
  const char* value = secure_getenv(variable);
  // "/tmp/t//" becomes "/tmp/t", while a lone "/" stays.
  std::string root = (value != nullptr && *value != '\0') ? value : fallback;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::string SysfsRoot() { return rootFrom("QUIMBLE_SYSFS_ROOT", "/sys"); }
std::string DevRoot() { return rootFrom("QUIMBLE_DEV_ROOT", "/dev"); }

}  // namespace motion::linux_accel
