/*
 * Turns sysfs accelerometer entries into ranked IioAccel records, then into samples in ring
 * counts. FindIioAccels does the slow work once: it filters entries by attributes and bus, and
 * stores scale, offset, mount matrix and rate paths in the record. SettleRate uses those stored
 * paths to set and read back the device's rate. IioReader copies the record and keeps three
 * descriptors open, so each Read needs only three reads and some arithmetic.
 */
#include "motion/linux/iio_accel.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "motion/linux/attr.h"
#include "motion/linux/rate.h"

namespace motion::linux_accel {
namespace {

constexpr const char* axisNames[3] = {"x", "y", "z"};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, so a machine without IIO simply has no
  // accelerometers.
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return names;
}

// The per-axis attribute when there is one, else the shared one.
double axisValue(const std::string& dir, const std::string& what, size_t axis, double fallback) {
  // The choice is made per axis: with only in_accel_z_offset present, z takes that value while x
  // and y find neither attribute and get the fallback.
  std::optional<double> v = AttrNumber(dir + "/in_accel_" + axisNames[axis] + "_" + what);
  if (!v) v = AttrNumber(dir + "/in_accel_" + what);
  return v.value_or(fallback);
}

// The order of `names` is the order of preference; "" means none exists, and callers test for
// that.
std::string firstExisting(const std::string& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string path = dir + "/" + name;
    if (exists(path)) return path;
  }
  return "";
}

std::string resolved(const std::string& path) {
  // realpath needs room for PATH_MAX bytes when it is given a buffer.
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

}  // namespace

Placement PlacementOf(const std::string& label, const std::string& location) {
  // Location is searched first, so it overrules the label. An empty location matches nothing: with
  // label "accel-display" the second pass gives Lid.
  for (const std::string* text : {&location, &label}) {
    if (text->find("base") != std::string::npos) return Placement::Base;
    if (text->find("lid") != std::string::npos || text->find("display") != std::string::npos) {
      return Placement::Lid;
    }
  }
  return Placement::Unknown;
}

bool OnLaptopBus(const std::string& devicePath) {
  std::string_view rest = devicePath;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // USB hubs and ports ("usb1", "1-2", "1-2:1.0") and Bluetooth links
    // ("bluetooth", "hci0") carry controllers and other add-ons, never the
    // laptop's own motion sensor.
    if (segment.substr(0, 3) == "usb" || segment == "bluetooth" || segment == "virtual" ||
        (segment.substr(0, 3) == "hci" && segment.size() > 3)) {
      return false;
    }
    // Ends the walk at the last segment; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

bool EntryOnLaptopBus(const std::string& sysfsRoot, const std::string& dir) {
  const std::string root = resolved(sysfsRoot);
  std::string devicePath = resolved(dir);
  if (devicePath.compare(0, root.size(), root) == 0) devicePath.erase(0, root.size());
  return OnLaptopBus(devicePath);
}

std::vector<IioAccel> FindIioAccels(const std::string& sysfsRoot) {
  std::string base = sysfsRoot + "/bus/iio/devices";
  std::vector<IioAccel> found;
  for (const std::string& entry : listDir(base)) {
    IioAccel a;
    std::optional<int> number = EntryNumber(entry, "iio:device");
    if (!number) continue;
    a.number = *number;
    a.device = entry;
    a.dir = base + "/" + entry;
    // All three axes are required, since IioReader::Open fails if one is missing.
    if (!exists(a.dir + "/in_accel_x_raw") || !exists(a.dir + "/in_accel_y_raw") ||
        !exists(a.dir + "/in_accel_z_raw")) {
      continue;
    }
    if (!EntryOnLaptopBus(sysfsRoot, a.dir)) continue;
    a.name = AttrText(a.dir + "/name").value_or("");
    std::string label = AttrText(a.dir + "/label").value_or("");
    std::string location = AttrText(a.dir + "/location").value_or("");
    a.label = !label.empty() ? label : location;
    a.placement = PlacementOf(label, location);
    for (size_t i = 0; i < 3; ++i) {
      a.scale[i] = axisValue(a.dir, "scale", i, 1.0);
      a.offset[i] = axisValue(a.dir, "offset", i, 0.0);
    }
    std::string matrix = firstExisting(a.dir, {"in_accel_mount_matrix", "mount_matrix"});
    if (!matrix.empty()) {
      std::optional<std::string> text = AttrText(matrix);
      if (text) {
        // Text that does not parse leaves the record's default mount in place.
        if (std::optional<MountMatrix> m = ParseMountMatrix(*text)) a.mount = *m;
      }
    }
    a.rateAttr = firstExisting(a.dir, {"in_accel_sampling_frequency", "sampling_frequency"});
    a.availableAttr = firstExisting(
        a.dir, {"in_accel_sampling_frequency_available", "sampling_frequency_available"});
    found.push_back(std::move(a));
  }
  // Relies on the declaration order of Placement, so reordering that enum changes which sensor
  // comes first. Numbers compare as integers, putting device 2 before device 10, and make the
  // result independent of readdir's order.
  std::sort(found.begin(), found.end(), [](const IioAccel& l, const IioAccel& r) {
    if (l.placement != r.placement) return l.placement < r.placement;
    return l.number < r.number;
  });
  return found;
}

std::optional<double> SettleRate(const IioAccel& accel) {
  if (accel.rateAttr.empty()) return std::nullopt;
  std::optional<double> now = AttrNumber(accel.rateAttr);
  if (!accel.availableAttr.empty()) {
    std::optional<std::string> offered = AttrText(accel.availableAttr);
    std::optional<double> want =
        offered ? ClosestToTarget(ParseAvailableRates(*offered)) : std::nullopt;
    // Writes only on a real difference. A device at 50 that offers "12.5 25 50 100 200 400" gets
    // "100"; one already at 100 is left alone.
    if (want && (!now || std::fabs(*now - *want) > 1e-6)) {
      // O_TRUNC as a shell's ">" does: sysfs takes the write as the whole
      // value either way, a plain file would keep the tail of a longer one.
      // O_NOFOLLOW: sysfs attributes are never links, so one that is was
      // planted, and a write as root must not follow it.
      int fd = open(accel.rateAttr.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) {
        char text[64];
        int n = snprintf(text, sizeof text, "%g\n", *want);
        (void)!write(fd, text, static_cast<size_t>(n));
        close(fd);
        // Read back rather than assumed, because the write may have been refused.
        now = AttrNumber(accel.rateAttr);
      }
    }
  }
  if (now && *now > 0) return now;
  return std::nullopt;
}

base::Status IioReader::Open(const IioAccel& accel, std::unique_ptr<IioReader>* out) {
  // On a failed open, `r` goes out of scope and its destructor closes the axes already opened;
  // *out is not touched.
  std::unique_ptr<IioReader> r(new IioReader(accel));
  for (size_t i = 0; i < 3; ++i) {
    std::string path = accel.dir + "/in_accel_" + axisNames[i] + "_raw";
    r->fds_[i] = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r->fds_[i] < 0) {
      // Saved at once, since building the message may change errno.
      int err = errno;
      return base::Status::Wrap(err == ENOENT ? base::Code::NotFound : base::Code::System,
                                "open " + path, base::Status::FromErrno(err));
    }
  }
  *out = std::move(r);
  return base::Status();
}

IioReader::~IioReader() {
  // Slots that Open never reached still hold -1.
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

// *counts is written only after all three axes have parsed, so a failed call leaves the caller's
// values as they were.
base::Status IioReader::Read(std::array<int32_t, 3>* counts) {
  Vec3 g{};
  for (size_t i = 0; i < 3; ++i) {
    char buf[64];
    ssize_t n;
    do {
      // Reading at offset 0 each time fetches a fresh value without a seek; one byte of the buffer
      // is kept for the terminator.
      n = pread(fds_[i], buf, sizeof buf - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      int err = errno;
      // A sensor waking up or a bus hiccup fails one read; skip the sample.
      if (err == EAGAIN || err == EBUSY || err == ETIMEDOUT || err == EIO) {
        return base::Status::Error(base::Code::Invalid, "raw attribute not ready");
      }
      return base::Status::Wrap(
          err == ENODEV || err == ENOENT ? base::Code::NotFound : base::Code::System,
          std::string("read in_accel_") + axisNames[i] + "_raw", base::Status::FromErrno(err));
    }
    // Parsed in place: this runs 375 times a second and must not allocate.
    buf[n] = '\0';
    char* end = nullptr;
    long raw = std::strtol(buf, &end, 10);
    while (end != buf && (*end == '\n' || *end == ' ')) ++end;
    // An empty read (n == 0) ends up here too, as strtol then consumes nothing.
    if (end == buf || *end != '\0') {
      return base::Status::Error(base::Code::Invalid, "no number in a raw attribute");
    }
    // The offset is in raw counts, so it is added before scaling. Raw 0 with offset 16384 and
    // scale 0.000598550 gives about 9.8066 m/s^2, or 1 g.
    g[i] = (static_cast<double>(raw) + accel_.offset[i]) * accel_.scale[i] / StandardGravity;
  }
  // Applied after scaling because scale and offset belong to the chip's axes. With the matrix "0,
  // 1, 0; 1, 0, 0; 0, 0, -1", chip (1, -0.5, 1) g becomes (-0.5, 1, -1) g, about (-32768, 65536,
  // -65536) counts.
  Vec3 laptop = accel_.mount.Apply(g);
  for (size_t i = 0; i < 3; ++i) (*counts)[i] = GToCounts(laptop[i]);
  return base::Status();
}

// Looks the path up anew instead of using the open descriptors, which outlive the removal of the
// name.
bool IioReader::StillThere() const { return exists(accel_.dir + "/in_accel_x_raw"); }

}  // namespace motion::linux_accel
