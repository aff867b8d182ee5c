/*
 * Parses the rates a device offers, picks the one nearest TargetRateHz, and separately bounds the
 * rate used for polling. ParseAvailableRates feeds ClosestToTarget; malformed text becomes an
 * empty list, which ends as no rate, not an error.
 */
#include "motion/linux/rate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "motion/linux/attr.h"

namespace motion::linux_accel {
namespace {

std::vector<double> numbers(std::string_view text) {
  std::vector<double> out;
  std::string_view rest = Trim(text);
  while (!rest.empty()) {
    size_t end = rest.find_first_of(" \t\n");
    std::optional<double> v = ParseNumber(rest.substr(0, end));
    // One bad word voids the whole list.
    if (!v) return {};
    out.push_back(*v);
    if (end == std::string_view::npos) break;
    rest = Trim(rest.substr(end));
  }
  return out;
}

}  // namespace

std::vector<double> ParseAvailableRates(std::string_view text) {
  std::string_view body = Trim(text);
  if (!body.empty() && body.front() == '[') {
    if (body.back() != ']') return {};
    std::vector<double> range = numbers(body.substr(1, body.size() - 2));
    if (range.size() != 3 || range[1] <= 0 || range[2] < range[0]) return {};
    std::vector<double> out;
    // The 1e-9 slack keeps max in the list when repeated adding of a step like 0.1 drifts just
    // past it.
    for (double v = range[0]; v <= range[2] + 1e-9 && out.size() < 10000; v += range[1]) {
      out.push_back(v);
    }
    return out;
  }
  return numbers(body);
}

std::optional<double> ClosestToTarget(const std::vector<double>& rates) {
  std::optional<double> best;
  for (double r : rates) {
    if (!(r > 0)) continue;
    if (!best) {
      best = r;
      continue;
    }
    double d = std::fabs(r - TargetRateHz);
    double bestD = std::fabs(*best - TargetRateHz);
    // With 50 and 200 both 75 away, 200 wins.
    if (d < bestD || (d == bestD && r > *best)) best = r;
  }
  return best;
}

double PollRateHz(std::optional<double> deviceHz) {
  // Tested before the clamp, which would turn 0 or -3 into 1 Hz instead of the default.
  if (!deviceHz || !std::isfinite(*deviceHz) || !(*deviceHz > 0)) return TargetRateHz;
  return std::clamp(*deviceHz, MinDeviceRateHz, TargetRateHz);
}

}  // namespace motion::linux_accel
