/*
 * Builds a throwaway directory tree out of plain files and symlinks. The constructor makes the
 * empty roots, and the Add calls then create a device's real directory, its attribute files and
 * last the links that lead to it.
 */
#include "motion/linux/testing/fake_tree.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace motion::linux_accel::testing_tree {

namespace fs = std::filesystem;

FakeTree::FakeTree() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer.
  std::string tmpl = (fs::temp_directory_path() / "quimble-tree-XXXXXX").string();
  dir_ = mkdtemp(tmpl.data());
  fs::create_directories(sys() + "/bus/iio/devices");
  fs::create_directories(sys() + "/class/input");
  fs::create_directories(dev() + "/input");
}

FakeTree::~FakeTree() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void FakeTree::Write(const std::string& path, const std::string& content) {
  // Creating the parent here lets an attribute name hold a slash, as in "capabilities/abs".
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << content << "\n";
}

std::string FakeTree::AddIio(int n, const std::string& parent,
                             const std::map<std::string, std::string>& attrs) {
  std::string name = "iio:device" + std::to_string(n);
  std::string real = sys() + "/devices/" + parent + "/" + name;
  fs::create_directories(real);
  for (const auto& [file, content] : attrs) Write(real + "/" + file, content);
  // The link target is relative to the folder holding the link:
  // "../../../devices/<parent>/iio:device0".
  fs::create_symlink(fs::relative(real, sys() + "/bus/iio/devices"),
                     sys() + "/bus/iio/devices/" + name);
  return sys() + "/bus/iio/devices/" + name;
}

std::string FakeTree::AddInput(int n, const std::string& parent,
                               const std::map<std::string, std::string>& attrs) {
  std::string input = sys() + "/devices/" + parent + "/input/input" + std::to_string(n);
  std::string event = input + "/event" + std::to_string(n);
  fs::create_directories(event);
  for (const auto& [file, content] : attrs) Write(input + "/" + file, content);
  // Resolves to the input<n> directory, where the attributes were written.
  fs::create_symlink("..", event + "/device");
  fs::create_symlink(fs::relative(event, sys() + "/class/input"),
                     sys() + "/class/input/event" + std::to_string(n));
  return event;
}

}  // namespace motion::linux_accel::testing_tree
