// The ring's unit for every Linux sensor: 1 g = 65536 counts, the same unit
// the laptop's own sensor reports in, so a sensitivity means the same on
// every machine. Also the mount matrix that turns a chip's axes into the
// laptop's.
//
// Pure functions and values; any thread may use them.
#ifndef QUIMBLE_MOTION_LINUX_UNITS_H_
#define QUIMBLE_MOTION_LINUX_UNITS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace motion::linux_accel {

// Ring counts per g.
inline constexpr double CountsPerG = 65536.0;
// Standard gravity: IIO reports acceleration in m/s^2.
inline constexpr double StandardGravity = 9.80665;

// `g` in ring counts, rounded to the nearest count and held inside the
// signed 32-bit range (NaN becomes 0).
int32_t GToCounts(double g);

// Three axes in g.
using Vec3 = std::array<double, 3>;

// A 3x3 rotation, row by row: out[i] = sum over j of m[i][j] * in[j].
struct MountMatrix {
  std::array<Vec3, 3> m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

  Vec3 Apply(const Vec3& v) const;
  bool IsIdentity() const;
};

// Parses the kernel's form "x0, y0, z0; x1, y1, z1; x2, y2, z2" (brackets
// around it are tolerated). Nothing when it is not nine numbers.
std::optional<MountMatrix> ParseMountMatrix(std::string_view text);

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_UNITS_H_
