#include "motion/shm/syscalls.h"

namespace motion::shm {
const char* const kSystemLibraryPath = "libc.so.6";
}  // namespace motion::shm
