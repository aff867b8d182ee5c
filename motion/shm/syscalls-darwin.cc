#include "motion/shm/syscalls.h"

namespace motion::shm {
const char* const kSystemLibraryPath = "/usr/lib/libSystem.B.dylib";
}  // namespace motion::shm
