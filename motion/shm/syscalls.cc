#include "motion/shm/syscalls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace motion::shm {
namespace {

bool bound = false;
ShmOpenFn shmOpenFn = nullptr;
ShmUnlinkFn shmUnlinkFn = nullptr;

[[noreturn]] void fatal(const std::string& message) {
  std::string line = message + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  _exit(1);
}

const char* loaderError() {
  const char* err = dlerror();
  return err != nullptr ? err : "unknown loader error";
}

void* lookup(void* lib, const char* symbol) {
  dlerror();
  void* fn = dlsym(lib, symbol);
  if (fn == nullptr) fatal(loaderError());
  return fn;
}

}  // namespace

namespace internal {
void bindSyscallsFrom(const char* path) {
  void* lib = dlopen(path, RTLD_LAZY);
  if (lib == nullptr) fatal(std::string("dlopen libSystem: ") + loaderError());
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
