// The reader's binding to IOKit and CoreFoundation.
//
// Neither framework is linked: both are loaded by path with lazy binding at
// process start, before main, and every function the reader uses is looked
// up into `platform`. Failing to load a library or to find a function ends
// the process with a dated log line on stderr ("dlopen IOKit: ...", "dlopen
// CoreFoundation: ...", or the loader's text) and status 1. The two data
// symbols are read by value and are 0 when missing.
//
// On Linux both frameworks are the sensor stand-in, a development and test
// tool that an installed daemon does not have. Where none is found nothing
// is bound, `platform` stays all null, and the reader's Run says so instead
// of running: the daemon still starts and serves its commands.
//
// `platform` is written only before main (or by the test seam below) and
// only read afterwards, from any thread.
#ifndef QUIMBLE_MOTION_SENSOR_PLATFORM_H_
#define QUIMBLE_MOTION_SENSOR_PLATFORM_H_

#include <cstdint>
#include <string>

namespace motion::sensor {

// Opaque framework values; only the frameworks look inside.
using CFTypeRef = const void*;
using CFStringRef = const void*;
using CFNumberRef = const void*;
using CFAllocatorRef = const void*;
using CFRunLoopRef = void*;
using CFRunLoopMode = const void*;
using CFMutableDictionaryRef = void*;
using IOHIDDeviceRef = void*;
using io_service_t = uint32_t;
using io_iterator_t = uint32_t;
using kern_return_t = int32_t;
using IOReturn = int32_t;

// The HID input-report handler signature.
extern "C" typedef void (*IOHIDReportCallback)(void* context, IOReturn result, void* sender,
                                               int32_t type, uint32_t reportID, uint8_t* report,
                                               intptr_t reportLength);

struct Platform {
  // IOKit
  CFMutableDictionaryRef (*IOServiceMatching)(const char* name);
  kern_return_t (*IOServiceGetMatchingServices)(uint32_t mainPort, CFMutableDictionaryRef matching,
                                                io_iterator_t* iterator);
  io_service_t (*IOIteratorNext)(io_iterator_t iterator);
  kern_return_t (*IOObjectRelease)(uint32_t object);
  CFTypeRef (*IORegistryEntryCreateCFProperty)(io_service_t entry, CFStringRef key,
                                               CFAllocatorRef allocator, uint32_t options);
  kern_return_t (*IORegistryEntrySetCFProperty)(io_service_t entry, CFStringRef key,
                                                CFTypeRef value);
  IOHIDDeviceRef (*IOHIDDeviceCreate)(CFAllocatorRef allocator, io_service_t service);
  IOReturn (*IOHIDDeviceOpen)(IOHIDDeviceRef device, uint32_t options);
  void (*IOHIDDeviceRegisterInputReportCallback)(IOHIDDeviceRef device, uint8_t* report,
                                                 intptr_t reportLength,
                                                 IOHIDReportCallback callback, void* context);
  void (*IOHIDDeviceScheduleWithRunLoop)(IOHIDDeviceRef device, CFRunLoopRef runLoop,
                                         CFRunLoopMode mode);
  // CoreFoundation
  CFStringRef (*CFStringCreateWithCString)(CFAllocatorRef allocator, const char* text,
                                           uint32_t encoding);
  CFNumberRef (*CFNumberCreate)(CFAllocatorRef allocator, intptr_t type, const void* value);
  unsigned char (*CFNumberGetValue)(CFNumberRef number, intptr_t type, void* value);
  void (*CFRelease)(CFTypeRef object);
  CFRunLoopRef (*CFRunLoopGetCurrent)();
  int32_t (*CFRunLoopRunInMode)(CFRunLoopMode mode, double seconds,
                                unsigned char returnAfterSourceHandled);
  CFAllocatorRef kCFAllocatorDefault;
  CFRunLoopMode kCFRunLoopDefaultMode;
};

extern Platform platform;

// Where this build finds the two frameworks (platform-specific). Empty when
// there are none to load.
std::string iokitPath();
std::string coreFoundationPath();

namespace internal {
// Test seam: loads and binds from the given paths, with the same fatal
// handling as at process start.
void bindPlatform(const char* iokit, const char* coreFoundation);
}  // namespace internal

}  // namespace motion::sensor

#endif  // QUIMBLE_MOTION_SENSOR_PLATFORM_H_
