/*
 * Resolves shm_open and shm_unlink at run time and forwards calls through two stored function
 * pointers. Both pointers are null until the binding has run, so initSyscalls has to come before
 * shmOpen or shmUnlink.
 */
#include "motion/shm/syscalls.h"

#include <dlfcn.h>

#include <string>

#include "base/loader.h"
#include "base/log.h"

namespace motion::shm {
namespace {

bool bound = false;
ShmOpenFn shmOpenFn = nullptr;
ShmUnlinkFn shmUnlinkFn = nullptr;

void* lookup(void* lib, const char* symbol) {
  // Clears any loader error left from an earlier call.
  dlerror();
  void* fn = dlsym(lib, symbol);
  if (fn == nullptr) base::Fatal(base::LoaderError());
  return fn;
}

}  // namespace

namespace internal {
void bindSyscallsFrom(const char* path) {
  // The handle is never closed, since the stored pointers need the library to stay loaded.
  void* lib = dlopen(path, RTLD_LAZY);
  if (lib == nullptr) base::Fatal("dlopen libSystem: " + base::LoaderError());
  shmOpenFn = reinterpret_cast<ShmOpenFn>(lookup(lib, "shm_open"));
  shmUnlinkFn = reinterpret_cast<ShmUnlinkFn>(lookup(lib, "shm_unlink"));
  bound = true;
}
}  // namespace internal

void initSyscalls() {
  if (bound) return;
  internal::bindSyscallsFrom(SystemLibraryPath);
}

int shmOpen(const char* name, int oflag, uint16_t mode) {
  // shm_open is variadic; the mode travels as a promoted unsigned int.
  return shmOpenFn(name, oflag, static_cast<unsigned int>(mode));
}

int shmUnlink(const char* name) { return shmUnlinkFn(name); }

}  // namespace motion::shm
