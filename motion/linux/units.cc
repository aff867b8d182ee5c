/*
 * Converts g values to integer counts and parses and applies the mount matrix. Parsing splits the
 * text into rows and then cells, and gives up at the first wrong count or unreadable number, so a
 * partly filled matrix is never returned.
 */
#include "motion/linux/units.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "motion/linux/attr.h"

namespace motion::linux_accel {

int32_t GToCounts(double g) {
  double counts = std::nearbyint(g * CountsPerG);
  // NaN compares false with both limits, so it must be caught before the cast.
  if (std::isnan(counts)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  // Clamping comes first because casting an out-of-range double to an integer is undefined.
  if (counts <= lo) return std::numeric_limits<int32_t>::min();
  if (counts >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(counts);
}

Vec3 MountMatrix::Apply(const Vec3& v) const {
  Vec3 out{};
  for (size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return out;
}

bool MountMatrix::IsIdentity() const {
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      if (m[i][j] != (i == j ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

namespace {

// Empty pieces are kept, so "1,,0" gives three parts and a trailing separator adds an empty one.
// The views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<MountMatrix> ParseMountMatrix(std::string_view text) {
  std::string_view body = Trim(text);
  // Each bracket is dropped on its own, so one without its partner is accepted too.
  if (!body.empty() && body.front() == '[') body.remove_prefix(1);
  if (!body.empty() && body.back() == ']') body.remove_suffix(1);
  std::vector<std::string_view> rows = split(body, ';');
  if (rows.size() != 3) return std::nullopt;
  MountMatrix out;
  for (size_t i = 0; i < 3; ++i) {
    std::vector<std::string_view> cells = split(rows[i], ',');
    if (cells.size() != 3) return std::nullopt;
    for (size_t j = 0; j < 3; ++j) {
      std::optional<double> v = ParseNumber(cells[j]);
      if (!v) return std::nullopt;
      out.m[i][j] = *v;
    }
  }
  return out;
}

}  // namespace motion::linux_accel
