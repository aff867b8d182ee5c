/*
 * Names the Linux C library, which dlopen finds by search.
 */
#include "motion/shm/syscalls.h"

namespace motion::shm {
const char* const SystemLibraryPath = "libc.so.6";
}  // namespace motion::shm
