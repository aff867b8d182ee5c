// Input-device accelerometers: finding them under <sysfs>/class/input and
// turning their EV_ABS events into samples.
//
// An accelerometer is an eventN whose device has INPUT_PROP_ACCELEROMETER
// (or is one of the known laptop drivers, some of which predate that flag)
// and reports ABS_X, ABS_Y and ABS_Z. Game controllers expose their motion
// sensors the same way but on the USB or Bluetooth bus; only the laptop's
// own buses count.
//
// Pure functions and value types; EventAssembler belongs to the thread that
// feeds it.
#ifndef QUIMBLE_MOTION_LINUX_INPUT_ACCEL_H_
#define QUIMBLE_MOTION_LINUX_INPUT_ACCEL_H_

#include <linux/input.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace motion::linux_accel {

struct InputAccel {
  std::string event;  // "eventN"
  int number = 0;     // N
  std::string node;   // <dev>/input/eventN
  std::string name;   // the device's `name`
  uint16_t bus = 0;   // id/bustype
};

// Buses a laptop's own sensor sits on: host/platform, I2C, SPI, ISA, i8042
// and the sensor hubs (Intel ISH, AMD SFH). Not USB or Bluetooth.
bool IsLaptopInputBus(uint16_t bus);

// Whether bit `bit` is set in a sysfs bitmap ("40", "1 0 7": hex words,
// most significant first, as the kernel prints them).
bool BitmapHas(std::string_view bitmap, unsigned bit);

// The accelerometers on the laptop's own buses, by event number.
std::vector<InputAccel> FindInputAccels(const std::string& sysfsRoot, const std::string& devRoot);

// Units per g of the known drivers, by device name: lis3lv02d reports milli-g.
// Nothing for an unknown driver.
std::optional<double> DriverUnitsPerG(std::string_view name);

// Units per g of a device: the axis resolution the kernel gives through
// EVIOCGABS (units/g on an accelerometer) when it is set, otherwise the
// driver's; otherwise 1000 (milli-g, the most common choice).
double UnitsPerG(std::optional<int32_t> resolution, std::string_view name);

// Collects ABS_X/Y/Z values and hands out a sample at each SYN_REPORT. The
// input core sends only the axes that changed, so the others keep their
// last value. Events after SYN_DROPPED are ignored up to the next report.
class EventAssembler {
 public:
  explicit EventAssembler(std::array<int32_t, 3> initial = {0, 0, 0}) : axes_(initial) {}
  // True when `ev` completes a sample; *axes then holds it, in device units.
  bool Feed(const input_event& ev, std::array<int32_t, 3>* axes);

 private:
  std::array<int32_t, 3> axes_;
  bool dropping_ = false;
};

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_INPUT_ACCEL_H_
