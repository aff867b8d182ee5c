// The Linux stand-in for the macOS sensor frameworks.
//
// libquimble-spu-standin.so exports, with C linkage, the IOKit and
// CoreFoundation functions and data symbols the motion sensor reader binds at
// process start, so the reader's real loader code runs on Linux. It presents
// one "AppleSPUHIDDriver" service per sensor (accel, gyro, als, lid), one
// "AppleSPUHIDDevice" per sensor with its usage page and usage, and one
// device service without usage properties; it plays input reports from a
// file or FIFO into the devices' registered callbacks on the run-loop thread.
//
// Environment (read once, at the first framework call):
//   QUIMBLE_SPU_REPORTS=<path>   report stream (see report_line.h). Without
//                                it there are no sensor services at all.
//                                Reports are read in a background thread,
//                                which starts when the first device is
//                                scheduled on a run loop; each is handed out
//                                by CFRunLoopRunInMode on the thread whose run
//                                loop the device was scheduled on. Reports
//                                for a device nobody scheduled are dropped.
//   QUIMBLE_SPU_FAIL_MATCH=<class>:<status>
//                                IOServiceGetMatchingServices returns <status>
//                                (a signed decimal) for that class name.
//   QUIMBLE_SPU_FAIL_OPEN=<device>[,<device>...]
//                                IOHIDDeviceOpen fails for those devices
//                                (accel, gyro, als, lid, none).
//   QUIMBLE_SPU_FAIL_SET=<key>:<status>
//                                IORegistryEntrySetCFProperty returns
//                                <status> for that key and stores nothing.
//   QUIMBLE_SPU_UNPLUG_AT_END=1  Once the report stream has ended and its
//                                last report is out, every device goes
//                                away: it is no longer scheduled and
//                                delivers nothing more.
//   QUIMBLE_SPU_REOPEN_REPORTS=1 A report stream that ends is opened again
//                                (a FIFO: once the next writer opens it),
//                                and reports go on from there.
//
// CFRunLoopRunInMode returns at once, as the real one does, when no device
// is scheduled on the calling thread's run loop.
//
// Objects follow the frameworks' ownership rules: what a Create call or
// IOServiceMatching returns is the caller's to release (CFRelease), the
// matching dictionary is consumed by IOServiceGetMatchingServices, iterators
// are released with IOObjectRelease, and CFRunLoopGetCurrent's run loop is
// borrowed. A released object is refused by every later call; its memory,
// like everything the stand-in hands out, lives until the process ends. All
// functions are thread-safe.
//
// The functions below let tests inspect what the reader did; tests look them
// up with dlsym on the already loaded library.
#ifndef QUIMBLE_SPU_STANDIN_STANDIN_H_
#define QUIMBLE_SPU_STANDIN_STANDIN_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stores the last value set for `key` on the driver service of `device`
// (accel, gyro, als, lid) and returns 1, or returns 0 if it was never set.
int quimble_standin_driver_property(const char* device, const char* key, int64_t* value);

// Bits describing the device service `device` (accel, gyro, als, lid, none).
enum {
  QUIMBLE_STANDIN_CREATED = 1,    // IOHIDDeviceCreate was called for it
  QUIMBLE_STANDIN_OPENED = 2,     // IOHIDDeviceOpen succeeded
  QUIMBLE_STANDIN_SCHEDULED = 4,  // scheduled on a run loop with a callback
};
int quimble_standin_device_state(const char* device);

// Reports handed to a callback (counted after the callback returned), and
// reports dropped because their device was not scheduled.
uint64_t quimble_standin_reports_delivered(void);
uint64_t quimble_standin_reports_dropped(void);

// Number of CFRunLoopRunInMode calls so far.
uint64_t quimble_standin_run_loop_passes(void);

// Strings, numbers and matching dictionaries handed out and not released;
// iterators not released; and releases of something the caller did not own
// (borrowed, already released, or no object).
uint64_t quimble_standin_unreleased_objects(void);
uint64_t quimble_standin_open_iterators(void);
uint64_t quimble_standin_bad_releases(void);

#ifdef __cplusplus
}
#endif

#endif  // QUIMBLE_SPU_STANDIN_STANDIN_H_
