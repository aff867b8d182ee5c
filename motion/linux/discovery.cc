/*
 * Merges two searches into one list, IIO results ahead of input results, each group in the order
 * its search gave. Every result is wrapped in a Candidate whose kind tells Node and Describe which
 * of the two members to read.
 */
#include "motion/linux/discovery.h"

#include "base/status.h"

namespace motion::linux_accel {

std::string Candidate::Node() const {
  return kind == Kind::Iio ? iio.dir + "/in_accel_x_raw" : input.node;
}

std::string Candidate::Describe() const {
  if (kind == Kind::Iio) {
    std::string text = iio.device + " " + base::Quote(iio.name);
    if (!iio.label.empty()) text += " (" + iio.label + ")";
    return text;
  }
  return input.event + " " + base::Quote(input.name);
}

std::vector<Candidate> FindAccelerometers(const std::string& sysfsRoot,
                                          const std::string& devRoot) {
  std::vector<Candidate> out;
  for (IioAccel& a : FindIioAccels(sysfsRoot)) {
    Candidate c;
    c.kind = Candidate::Kind::Iio;
    c.iio = std::move(a);
    out.push_back(std::move(c));
  }
  for (InputAccel& a : FindInputAccels(sysfsRoot, devRoot)) {
    Candidate c;
    // iio stays default-constructed here, so readers must check kind first.
    c.kind = Candidate::Kind::Input;
    c.input = std::move(a);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace motion::linux_accel
