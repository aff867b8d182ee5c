// Fake kernel trees for tests of the Linux motion source: a sysfs root with
// IIO and input devices laid out as the kernel lays them out (the device's
// real directory under devices/, a symlink under bus/iio/devices or
// class/input), and a dev root. Test code only, one thread.
#ifndef QUIMBLE_MOTION_LINUX_TESTING_FAKE_TREE_H_
#define QUIMBLE_MOTION_LINUX_TESTING_FAKE_TREE_H_

#include <map>
#include <string>

namespace motion::linux_accel::testing_tree {

class FakeTree {
 public:
  FakeTree();   // a fresh, empty pair of roots in a temporary directory
  ~FakeTree();  // removes them

  std::string sys() const { return dir_ + "/sys"; }
  std::string dev() const { return dir_ + "/dev"; }

  // Adds iio:device<n> at devices/<parent>/iio:device<n> with the given
  // attribute files (name → content; a line feed is added).
  std::string AddIio(int n, const std::string& parent,
                     const std::map<std::string, std::string>& attrs);
  // Adds event<n> whose device input<n> sits at devices/<parent>/input/
  // input<n>, with `attrs` relative to that device directory (name,
  // properties, capabilities/abs, id/bustype).
  std::string AddInput(int n, const std::string& parent,
                       const std::map<std::string, std::string>& attrs);

  // Writes `content` plus a line feed to `path`, in place.
  static void Write(const std::string& path, const std::string& content);

 private:
  std::string dir_;
};

}  // namespace motion::linux_accel::testing_tree

#endif  // QUIMBLE_MOTION_LINUX_TESTING_FAKE_TREE_H_
