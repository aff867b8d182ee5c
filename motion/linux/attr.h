// Small readers for sysfs attribute files: one value per file, as text.
//
// Pure functions over the file system; any thread may call them.
#ifndef QUIMBLE_MOTION_LINUX_ATTR_H_
#define QUIMBLE_MOTION_LINUX_ATTR_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace motion::linux_accel {

// Reads the whole (small) file at `path`, without the trailing line feed and
// surrounding blanks. NotFound when it does not exist, System with the
// errno otherwise ("open <path>: permission denied").
base::Status ReadAttr(const std::string& path, std::string* out);

// The attribute's text, or nothing when it cannot be read.
std::optional<std::string> AttrText(const std::string& path);

// The attribute as a decimal number ("9.80665", "-12", "0.000598"), or
// nothing when it cannot be read or is not one number.
std::optional<double> AttrNumber(const std::string& path);

// `text` as one decimal number with optional blanks around it.
std::optional<double> ParseNumber(std::string_view text);

// The number N of a kernel entry named `prefix` followed by decimal digits
// ("iio:device3", "event12"), or nothing for any other name.
std::optional<int> EntryNumber(std::string_view entry, std::string_view prefix);

// Leading and trailing blanks and line feeds removed.
std::string_view Trim(std::string_view text);

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_ATTR_H_
