/*
 * Fills the global function table from two dynamically loaded libraries. A constructor function
 * asks for both paths and, if neither is empty, hands them to bindPlatform, which opens the
 * libraries, looks up each symbol and publishes the finished table. Missing functions are fatal,
 * while missing data symbols become null.
 */
#include "motion/sensor/platform.h"

#include <dlfcn.h>

#include <string>

#include "base/loader.h"
#include "base/log.h"

namespace motion::sensor {

// Zeroed during static initialization, so no later initializer can overwrite what the constructor
// function stores here.
Platform platform{};

namespace {

// The handle is never closed, because the pointers kept in the table need the library to stay
// loaded.
void* open(const char* path, const char* what) {
  void* lib = dlopen(path, RTLD_LAZY);
  if (lib == nullptr) base::Fatal(std::string("dlopen ") + what + ": " + base::LoaderError());
  return lib;
}

// Fn is deduced from the table field, so the cast takes the signature declared there; nothing
// checks it against the library.
template <typename Fn>
void bind(void* lib, const char* name, Fn* out) {
  // Clears any older loader error, so that the text reported below belongs to this lookup.
  dlerror();
  void* sym = dlsym(lib, name);
  if (sym == nullptr) base::Fatal(base::LoaderError());
  *out = reinterpret_cast<Fn>(sym);
}

// dlsym gives the address of the variable, so one dereference is needed to get the value it holds.
template <typename T>
void readData(void* lib, const char* name, T* out) {
  dlerror();
  void* sym = dlsym(lib, name);
  *out = sym != nullptr ? *static_cast<T*>(sym) : T{};
}

// Runs before main so that the daemon either has its frameworks or never
// starts; living in this file keeps it linked in with the function table.
__attribute__((constructor)) void loadFrameworks() {
  std::string iokit = iokitPath();
  std::string cf = coreFoundationPath();
  if (iokit.empty() || cf.empty()) return;  // nothing here to bind; see platform.h
  internal::bindPlatform(iokit.c_str(), cf.c_str());
}

}  // namespace

namespace internal {

void bindPlatform(const char* iokitLib, const char* coreFoundationLib) {
  // Filled locally and copied at the end, so the global table never holds a half-bound set.
  Platform p{};
  void* iokit = open(iokitLib, "IOKit");
  void* cf = open(coreFoundationLib, "CoreFoundation");
  bind(iokit, "IOServiceMatching", &p.IOServiceMatching);
  bind(iokit, "IOServiceGetMatchingServices", &p.IOServiceGetMatchingServices);
  bind(iokit, "IOIteratorNext", &p.IOIteratorNext);
  bind(iokit, "IOObjectRelease", &p.IOObjectRelease);
  bind(iokit, "IORegistryEntryCreateCFProperty", &p.IORegistryEntryCreateCFProperty);
  bind(iokit, "IORegistryEntrySetCFProperty", &p.IORegistryEntrySetCFProperty);
  bind(iokit, "IOHIDDeviceCreate", &p.IOHIDDeviceCreate);
  bind(iokit, "IOHIDDeviceOpen", &p.IOHIDDeviceOpen);
  bind(iokit, "IOHIDDeviceRegisterInputReportCallback", &p.IOHIDDeviceRegisterInputReportCallback);
  bind(iokit, "IOHIDDeviceScheduleWithRunLoop", &p.IOHIDDeviceScheduleWithRunLoop);
  bind(cf, "CFStringCreateWithCString", &p.CFStringCreateWithCString);
  bind(cf, "CFNumberCreate", &p.CFNumberCreate);
  bind(cf, "CFNumberGetValue", &p.CFNumberGetValue);
  bind(cf, "CFRelease", &p.CFRelease);
  bind(cf, "CFRunLoopGetCurrent", &p.CFRunLoopGetCurrent);
  bind(cf, "CFRunLoopRunInMode", &p.CFRunLoopRunInMode);
  readData(cf, "kCFAllocatorDefault", &p.kCFAllocatorDefault);
  readData(cf, "kCFRunLoopDefaultMode", &p.kCFRunLoopDefaultMode);
  platform = p;
}

}  // namespace internal
}  // namespace motion::sensor
