// IIO accelerometers: finding them under <sysfs>/bus/iio/devices and reading
// their raw attributes.
//
// An accelerometer is an iio:deviceN with in_accel_{x,y,z}_raw. Its value in
// m/s^2 is (raw + offset) * scale, with a shared in_accel_scale or a
// per-axis in_accel_{x,y,z}_scale (likewise the offset; missing means scale
// 1 and offset 0). A mount matrix (in_accel_mount_matrix or mount_matrix)
// turns the chip's axes into the laptop's.
//
// FindIioAccels is a pure look at the file system, any thread. An IioReader
// belongs to the one thread that opened it.
#ifndef QUIMBLE_MOTION_LINUX_IIO_ACCEL_H_
#define QUIMBLE_MOTION_LINUX_IIO_ACCEL_H_

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "motion/linux/units.h"

namespace motion::linux_accel {

// Where a sensor sits: the slap lands on the base (keyboard half), so a base
// sensor is preferred and a lid (display) sensor comes last.
enum class Placement { Base, Unknown, Lid };

// From the `label` ("accel-base", "accel-display") and `location` ("base",
// "lid") attributes; either may be empty.
Placement PlacementOf(const std::string& label, const std::string& location);

// Whether a device whose resolved sysfs path is `devicePath` sits on the
// laptop itself (platform, I2C, SPI, ACPI, the host's sensor hub) rather
// than behind a USB or Bluetooth link, as a game controller does, or under
// devices/virtual, where any program can make one (uinput) that claims any
// bus.
bool OnLaptopBus(const std::string& devicePath);

// OnLaptopBus for the sysfs entry `dir` (a link into <sysfsRoot>/devices),
// judged on its resolved path below `sysfsRoot`, so a test tree's own
// location cannot look like a USB path.
bool EntryOnLaptopBus(const std::string& sysfsRoot, const std::string& dir);

struct IioAccel {
  std::string dir;     // <sysfs>/bus/iio/devices/iio:deviceN
  std::string device;  // "iio:deviceN"
  int number = 0;      // N
  std::string name;    // the driver's `name`, e.g. "cros-ec-accel"
  std::string label;   // `label` or `location`, "" when absent
  Placement placement = Placement::Unknown;
  std::array<double, 3> scale{1, 1, 1};
  std::array<double, 3> offset{0, 0, 0};
  MountMatrix mount;
  std::string rateAttr;       // the sampling frequency attribute, "" when none
  std::string availableAttr;  // the list of rates it takes, "" when none
};

// The accelerometers on the laptop's own buses, best first: base before
// unknown before lid, then by device number.
std::vector<IioAccel> FindIioAccels(const std::string& sysfsRoot);

// Asks the device for the rate closest to 125 samples/s that it offers
// (writing the attribute usually needs root; a refusal is fine) and returns
// the rate it runs at now, or nothing when it does not say.
std::optional<double> SettleRate(const IioAccel& accel);

// The three raw attributes, opened once and read again for every sample.
class IioReader {
 public:
  // System wrapping the errno when an attribute cannot be opened (EACCES:
  // the user may not read it), NotFound when the device is gone.
  static base::Status Open(const IioAccel& accel, std::unique_ptr<IioReader>* out);
  ~IioReader();
  IioReader(const IioReader&) = delete;
  IioReader& operator=(const IioReader&) = delete;

  // Reads the three axes and returns them in ring counts, in the laptop's
  // axes. Invalid when an attribute held no number just then (a writer was
  // in the middle of it) or the read failed for a moment (EAGAIN, EBUSY,
  // ETIMEDOUT, EIO): skip that sample. NotFound or System when the device
  // went away.
  base::Status Read(std::array<int32_t, 3>* counts);

  // False once the device's directory has gone (driver unbound).
  bool StillThere() const;

  const IioAccel& accel() const { return accel_; }

 private:
  explicit IioReader(IioAccel accel) : accel_(std::move(accel)) {}
  IioAccel accel_;
  std::array<int, 3> fds_{-1, -1, -1};
};

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_IIO_ACCEL_H_
