// Run-time binding of shm_open and shm_unlink.
//
// The ring does not link these two calls: they are looked up in the system C
// library the first time a ring is created or removed. A failure to load the
// library or to find either symbol ends the process with a dated log line on
// stderr and status 1: the daemon can do nothing useful without shared memory.
//
// The binding is not guarded against concurrent first use; creation and
// removal of rings happen on one thread of the daemon's main flow.
#ifndef QUIMBLE_MOTION_SHM_SYSCALLS_H_
#define QUIMBLE_MOTION_SHM_SYSCALLS_H_

#include <cstdint>

namespace motion::shm {

using ShmOpenFn = int (*)(const char* name, int oflag, ...);
using ShmUnlinkFn = int (*)(const char* name);

// The system library holding shm_open/shm_unlink on this platform.
extern const char* const SystemLibraryPath;

// Binds both functions from SystemLibraryPath once per process; later calls
// return at once.
void initSyscalls();

// Called after initSyscalls.
int shmOpen(const char* name, int oflag, uint16_t mode);
int shmUnlink(const char* name);

namespace internal {
// Test seam: binds from `path` unconditionally. On failure logs
// "dlopen libSystem: <loader text>" (or the loader's text for a missing
// symbol) and exits with status 1.
void bindSyscallsFrom(const char* path);
}  // namespace internal

}  // namespace motion::shm

#endif  // QUIMBLE_MOTION_SHM_SYSCALLS_H_
