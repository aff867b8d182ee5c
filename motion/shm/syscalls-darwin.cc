/*
 * Names the macOS system library that supplies the shared-memory calls.
 */
#include "motion/shm/syscalls.h"

namespace motion::shm {
const char* const SystemLibraryPath = "/usr/lib/libSystem.B.dylib";
}  // namespace motion::shm
