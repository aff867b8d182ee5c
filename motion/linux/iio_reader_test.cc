#include <gtest/gtest.h>

#include <filesystem>

#include "motion/linux/discovery.h"
#include "motion/linux/iio_accel.h"
#include "motion/linux/testing/fake_tree.h"

namespace motion::linux_accel {
namespace {

using testing_tree::FakeTree;

// A cros-ec style chip: 1 g is 16384 counts at scale 9.80665/16384.
constexpr char scale[] = "0.000598550";

TEST(IioReaderTest, RawCountsBecomeRingCountsWithOffsetScaleAndMatrix) {
  FakeTree t;
  std::string dir = t.AddIio(0, "platform/cros-ec-accel.0",
                             {{"name", "cros-ec-accel"},
                              {"location", "base"},
                              {"in_accel_scale", scale},
                              {"in_accel_x_raw", "16384"},
                              {"in_accel_y_raw", "-8192"},
                              {"in_accel_z_raw", "0"},
                              {"in_accel_mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, -1"},
                              {"in_accel_z_offset", "16384"}});
  std::vector<Candidate> found = FindAccelerometers(t.sys(), t.dev());
  ASSERT_EQ(found.size(), 1u);
  std::unique_ptr<IioReader> reader;
  ASSERT_TRUE(IioReader::Open(found[0].iio, &reader).ok());

  std::array<int32_t, 3> c{};
  ASSERT_TRUE(reader->Read(&c).ok());
  // Chip (1, -0.5, 1) g; the matrix swaps x and y and turns z over.
  EXPECT_NEAR(c[0], -32768, 8);
  EXPECT_NEAR(c[1], 65536, 8);
  EXPECT_NEAR(c[2], -65536, 8);

  // The sensor "moves" when its raw file is rewritten in place.
  FakeTree::Write(dir + "/in_accel_y_raw", "9830");  // 0.6 g
  ASSERT_TRUE(reader->Read(&c).ok());
  EXPECT_NEAR(c[0], 39322, 8);

  // A file caught empty in the middle of a rewrite is skipped, not a loss.
  FakeTree::Write(dir + "/in_accel_x_raw", "");
  EXPECT_TRUE(reader->Read(&c).Is(base::Code::Invalid));
  EXPECT_TRUE(reader->StillThere());

  // Unbinding the driver takes the directory away.
  std::filesystem::remove_all(std::filesystem::canonical(dir));
  EXPECT_FALSE(reader->StillThere());
}

TEST(IioReaderTest, OpeningAGoneDeviceIsNotFound) {
  FakeTree t;
  std::string dir = t.AddIio(
      0, "platform/x",
      {{"name", "x"}, {"in_accel_x_raw", "0"}, {"in_accel_y_raw", "0"}, {"in_accel_z_raw", "0"}});
  std::vector<Candidate> found = FindAccelerometers(t.sys(), t.dev());
  ASSERT_EQ(found.size(), 1u);
  std::filesystem::remove_all(std::filesystem::canonical(dir));
  std::unique_ptr<IioReader> reader;
  EXPECT_TRUE(IioReader::Open(found[0].iio, &reader).Is(base::Code::NotFound));
}

}  // namespace
}  // namespace motion::linux_accel
