// Where the Linux motion source finds the kernel's trees.
//
// SysfsRoot is QUIMBLE_SYSFS_ROOT (default "/sys"): bus/iio/devices/... and
// class/input/... live under it. DevRoot is QUIMBLE_DEV_ROOT (default
// "/dev"): input/eventN lives under it. Tests point both at trees of their
// own, laid out as the kernel lays them out. Any thread may call these; the
// environment is read on every call.
#ifndef QUIMBLE_MOTION_LINUX_ROOTS_H_
#define QUIMBLE_MOTION_LINUX_ROOTS_H_

#include <string>

namespace motion::linux_accel {

std::string SysfsRoot();
std::string DevRoot();

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_ROOTS_H_
