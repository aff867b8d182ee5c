#include "motion/linux/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "motion/linux/testing/fake_tree.h"

namespace motion::linux_accel {
namespace {

using testing_tree::FakeTree;

std::map<std::string, std::string> axes(std::map<std::string, std::string> more) {
  more["in_accel_x_raw"] = "0";
  more["in_accel_y_raw"] = "0";
  more["in_accel_z_raw"] = "0";
  return more;
}

std::vector<std::string> described(const FakeTree& t) {
  std::vector<std::string> out;
  for (const Candidate& c : FindAccelerometers(t.sys(), t.dev())) out.push_back(c.Describe());
  return out;
}

TEST(DiscoveryTest, NothingInAnEmptyTreeOrAMissingRoot) {
  FakeTree t;
  EXPECT_TRUE(described(t).empty());
  EXPECT_TRUE(FindAccelerometers(t.sys() + "/nowhere", t.dev()).empty());
}

TEST(DiscoveryTest, ChromebookBaseIsPreferredOverTheLidWhicheverComesFirst) {
  FakeTree t;
  t.AddIio(0, "platform/cros-ec-accel.1",
           axes({{"name", "cros-ec-accel"}, {"location", "lid"}, {"in_accel_scale", "0.000598"}}));
  t.AddIio(1, "platform/cros-ec-accel.0",
           axes({{"name", "cros-ec-accel"}, {"location", "base"}, {"in_accel_scale", "0.000598"}}));
  // Newer kernels say it with a label instead.
  t.AddIio(2, "platform/cros-ec-accel.2",
           axes({{"name", "cros-ec-accel"}, {"label", "accel-display"}}));
  // A light sensor is no accelerometer.
  t.AddIio(3, "platform/cros-ec-light.0", {{"name", "cros-ec-light"}, {"in_illuminance_raw", "7"}});
  EXPECT_EQ(described(t), (std::vector<std::string>{
                              "iio:device1 \"cros-ec-accel\" (base)",
                              "iio:device0 \"cros-ec-accel\" (lid)",
                              "iio:device2 \"cros-ec-accel\" (accel-display)",
                          }));
}

TEST(DiscoveryTest, ReadsScaleOffsetMatrixAndRateOfEachDriverShape) {
  FakeTree t;
  // hid-sensor-accel-3d on a 2-in-1's sensor hub: one shared scale and
  // offset, its own rate attribute.
  t.AddIio(0,
           "pci0000:00/0000:00:12.0/{33AECD58-B679-4E54-9BD9-A04D34F0C226}/001F:8087:0AC2.0001/"
           "HID-SENSOR-200073.3.auto",
           axes({{"name", "accel_3d"},
                 {"in_accel_scale", "0.009806650"},
                 {"in_accel_offset", "0"},
                 {"in_accel_sampling_frequency", "10.000000"}}));
  // A chip on I2C with per-axis scale and offset, a mount matrix, and no
  // sampling frequency at all.
  t.AddIio(1, "platform/80860F41:03/i2c-3/3-000f",
           axes({{"name", "kxcjk1013"},
                 {"in_accel_x_scale", "0.019163"},
                 {"in_accel_y_scale", "0.009582"},
                 {"in_accel_z_scale", "0.004790"},
                 {"in_accel_x_offset", "-12"},
                 {"in_accel_y_offset", "3"},
                 {"in_accel_z_offset", "0"},
                 {"in_accel_mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, -1"}}));
  // bmc150 with the device-wide rate attributes and a matrix under its
  // other name.
  t.AddIio(2, "platform/INT33F4:00/i2c-1/i2c-BOSC0200:00",
           axes({{"name", "bmc150_accel"},
                 {"in_accel_scale", "0.009582"},
                 {"sampling_frequency", "100"},
                 {"sampling_frequency_available", "15.620000 31.260000 62.500000 125 250 500 1000"},
                 {"mount_matrix", "-1, 0, 0; 0, 1, 0; 0, 0, -1"}}));
  std::vector<Candidate> found = FindAccelerometers(t.sys(), t.dev());
  ASSERT_EQ(found.size(), 3u);

  const IioAccel& hid = found[0].iio;
  EXPECT_EQ(hid.name, "accel_3d");
  EXPECT_EQ(hid.scale, (std::array<double, 3>{0.00980665, 0.00980665, 0.00980665}));
  EXPECT_TRUE(hid.mount.IsIdentity());
  EXPECT_EQ(SettleRate(hid), 10.0);  // nothing offered to ask for: its own rate

  const IioAccel& kx = found[1].iio;
  EXPECT_EQ(kx.scale, (std::array<double, 3>{0.019163, 0.009582, 0.004790}));
  EXPECT_EQ(kx.offset, (std::array<double, 3>{-12, 3, 0}));
  EXPECT_EQ(kx.mount.Apply({1, 2, 3}), (Vec3{2, 1, -3}));
  EXPECT_TRUE(kx.rateAttr.empty());
  EXPECT_EQ(SettleRate(kx), std::nullopt);

  const IioAccel& bmc = found[2].iio;
  EXPECT_EQ(bmc.mount.Apply({1, 2, 3}), (Vec3{-1, 2, -3}));
  // Asked for 125; this tree takes the write as root does.
  EXPECT_EQ(SettleRate(bmc), 125.0);
}

TEST(DiscoveryTest, AGamepadsMotionSensorIsNeverPicked) {
  FakeTree t;
  const std::map<std::string, std::string> accelerometer = {{"properties", "40"},
                                                            {"capabilities/abs", "7"}};
  auto with = [&](std::map<std::string, std::string> more) {
    for (const auto& kv : accelerometer) more.insert(kv);
    return more;
  };
  // A DualSense over USB and a Joy-Con over Bluetooth, both with their
  // motion sensors as accelerometer input devices, numbered first.
  t.AddInput(3, "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.3/0003:054C:0CE6.0005",
             with({{"name",
                    "Sony Interactive Entertainment DualSense Wireless Controller "
                    "Motion Sensors"},
                   {"id/bustype", "0003"}}));
  t.AddInput(4,
             "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/bluetooth/hci0/hci0:256/0005:057E:2006.0006",
             with({{"name", "Nintendo Switch Left Joy-Con IMU"}, {"id/bustype", "0005"}}));
  // A USB sensor stick through IIO is no laptop sensor either.
  t.AddIio(0,
           "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:1234:5678.0007/HID-SENSOR-200073.1.auto",
           axes({{"name", "accel_3d"}}));
  // A uinput device, made by any program, claiming the I2C bus.
  t.AddInput(2, "virtual", with({{"name", "ST LIS3LV02DL Accelerometer"}, {"id/bustype", "0018"}}));
  // The laptop's own: lis3lv02d on the platform bus.
  t.AddInput(5, "platform/lis3lv02d",
             with({{"name", "ST LIS3LV02DL Accelerometer"}, {"id/bustype", "0019"}}));
  // A touchpad has X and Y but is no accelerometer.
  t.AddInput(6, "platform/i8042/serio1",
             {{"name", "SynPS/2 Synaptics TouchPad"},
              {"properties", "5"},
              {"capabilities/abs", "660800011000003"},
              {"id/bustype", "0011"}});
  EXPECT_EQ(described(t), (std::vector<std::string>{"event5 \"ST LIS3LV02DL Accelerometer\""}));
  EXPECT_EQ(FindAccelerometers(t.sys(), t.dev())[0].Node(), t.dev() + "/input/event5");
}

TEST(DiscoveryTest, IioComesBeforeAnInputDeviceAndKnownDriversNeedNoFlag) {
  FakeTree t;
  // hdaps predates INPUT_PROP_ACCELEROMETER; its name is enough.
  t.AddInput(1, "platform/hdaps",
             {{"name", "hdaps"},
              {"properties", "0"},
              {"capabilities/abs", "3"},
              {"id/bustype", "0019"}});  // X and Y only: not usable
  t.AddInput(2, "platform/applesmc.768",
             {{"name", "applesmc"},
              {"properties", "0"},
              {"capabilities/abs", "7"},
              {"id/bustype", "0019"}});
  t.AddIio(4, "platform/INT33F4:00/i2c-1/i2c-BOSC0200:00", axes({{"name", "bmc150_accel"}}));
  EXPECT_EQ(described(t),
            (std::vector<std::string>{"iio:device4 \"bmc150_accel\"", "event2 \"applesmc\""}));
}

// The rate is written as root; a rate attribute that is a link (planted in
// a tree the daemon is pointed at) must not carry that write elsewhere.
TEST(DiscoveryTest, TheRateIsNeverWrittenThroughALink) {
  FakeTree t;
  std::string dir =
      t.AddIio(0, "platform/bmc150",
               axes({{"name", "bmc150_accel"}, {"sampling_frequency_available", "62.5 125 250"}}));
  const std::string target = t.sys() + "/elsewhere";
  FakeTree::Write(target, "keep");
  std::filesystem::create_symlink(target, dir + "/sampling_frequency");
  std::vector<Candidate> found = FindAccelerometers(t.sys(), t.dev());
  ASSERT_EQ(found.size(), 1u);
  (void)SettleRate(found[0].iio);
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep\n");
}

}  // namespace
}  // namespace motion::linux_accel
