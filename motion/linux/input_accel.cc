#include "motion/linux/input_accel.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

#include "motion/linux/attr.h"
#include "motion/linux/iio_accel.h"

namespace motion::linux_accel {
namespace {

struct DriverScale {
  std::string_view name;
  double unitsPerG;
};

// Drivers that do not set a resolution. lis3lv02d scales to milli-g. hdaps
// and applesmc report their chips' raw counts; their figures are estimates
// from the chips' ranges and are to be checked on the hardware.
constexpr DriverScale driverScales[] = {
    {"ST LIS3LV02DL Accelerometer", 1000.0},
    {"hdaps", 256.0},
    {"applesmc", 256.0},
};

}  // namespace

bool IsLaptopInputBus(uint16_t bus) {
  switch (bus) {
    case BUS_HOST:
    case BUS_I2C:
    case BUS_SPI:
    case BUS_ISA:
    case BUS_I8042:
    case BUS_INTEL_ISHTP:
    case BUS_AMD_SFH:
      return true;
    default:
      return false;
  }
}

bool BitmapHas(std::string_view bitmap, unsigned bit) {
  std::vector<std::string_view> words;
  std::string_view rest = Trim(bitmap);
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    words.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest = Trim(rest.substr(end));
  }
  // Words are longs of the kernel that printed them; every bit this code
  // asks about is below 32, in the last word, whatever that width.
  if (words.empty() || bit >= 32) return false;
  std::string last(words.back());
  char* end = nullptr;
  unsigned long long value = std::strtoull(last.c_str(), &end, 16);
  if (end == last.c_str() || *end != '\0') return false;
  return (value >> bit) & 1;
}

std::vector<InputAccel> FindInputAccels(const std::string& sysfsRoot, const std::string& devRoot) {
  std::string base = sysfsRoot + "/class/input";
  std::vector<InputAccel> found;
  DIR* d = opendir(base.c_str());
  if (d == nullptr) return found;
  std::vector<std::string> entries;
  while (dirent* e = readdir(d)) entries.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& entry : entries) {
    InputAccel a;
    std::optional<int> number = EntryNumber(entry, "event");
    if (!number) continue;
    a.number = *number;
    std::string dev = base + "/" + entry + "/device";
    a.event = entry;
    a.node = devRoot + "/input/" + entry;
    a.name = AttrText(dev + "/name").value_or("");
    std::optional<std::string> bus = AttrText(dev + "/id/bustype");
    if (!bus) continue;
    a.bus = static_cast<uint16_t>(std::strtoul(bus->c_str(), nullptr, 16));
    // The bus a device reports is its own say; where it sits in sysfs is
    // the kernel's.
    if (!IsLaptopInputBus(a.bus) || !EntryOnLaptopBus(sysfsRoot, base + "/" + entry)) continue;
    std::string props = AttrText(dev + "/properties").value_or("0");
    if (!BitmapHas(props, INPUT_PROP_ACCELEROMETER) && !DriverUnitsPerG(a.name)) continue;
    std::string abs = AttrText(dev + "/capabilities/abs").value_or("0");
    if (!BitmapHas(abs, ABS_X) || !BitmapHas(abs, ABS_Y) || !BitmapHas(abs, ABS_Z)) continue;
    found.push_back(std::move(a));
  }
  std::sort(found.begin(), found.end(),
            [](const InputAccel& l, const InputAccel& r) { return l.number < r.number; });
  return found;
}

std::optional<double> DriverUnitsPerG(std::string_view name) {
  for (const DriverScale& d : driverScales) {
    if (d.name == name) return d.unitsPerG;
  }
  return std::nullopt;
}

double UnitsPerG(std::optional<int32_t> resolution, std::string_view name) {
  if (resolution && *resolution > 0) return *resolution;
  return DriverUnitsPerG(name).value_or(1000.0);
}

bool EventAssembler::Feed(const input_event& ev, std::array<int32_t, 3>* axes) {
  if (ev.type == EV_SYN) {
    if (ev.code == SYN_DROPPED) {
      dropping_ = true;
      return false;
    }
    if (ev.code != SYN_REPORT) return false;
    if (dropping_) {
      dropping_ = false;
      return false;
    }
    *axes = axes_;
    return true;
  }
  if (dropping_ || ev.type != EV_ABS) return false;
  if (ev.code == ABS_X) axes_[0] = ev.value;
  if (ev.code == ABS_Y) axes_[1] = ev.value;
  if (ev.code == ABS_Z) axes_[2] = ev.value;
  return false;
}

}  // namespace motion::linux_accel
