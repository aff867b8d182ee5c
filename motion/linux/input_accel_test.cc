#include "motion/linux/input_accel.h"

#include <gtest/gtest.h>

#include <vector>

namespace motion::linux_accel {
namespace {

TEST(InputAccelTest, ReadsTheKernelsBitmaps) {
  EXPECT_TRUE(BitmapHas("40", INPUT_PROP_ACCELEROMETER));
  EXPECT_FALSE(BitmapHas("5", INPUT_PROP_ACCELEROMETER));
  EXPECT_TRUE(BitmapHas("7", ABS_Z));
  // Several words, most significant first: bit 2 lives in the last one.
  EXPECT_TRUE(BitmapHas("30000000000 0 7", ABS_Z));
  EXPECT_FALSE(BitmapHas("7 0", ABS_Z));
  EXPECT_FALSE(BitmapHas("", ABS_X));
  EXPECT_FALSE(BitmapHas("zz", ABS_X));
}

TEST(InputAccelTest, OnlyTheLaptopsOwnBusesCount) {
  for (uint16_t bus : {BUS_HOST, BUS_I2C, BUS_SPI, BUS_ISA, BUS_I8042, BUS_INTEL_ISHTP}) {
    EXPECT_TRUE(IsLaptopInputBus(bus)) << bus;
  }
  for (uint16_t bus : {BUS_USB, BUS_BLUETOOTH, BUS_VIRTUAL, 0}) {
    EXPECT_FALSE(IsLaptopInputBus(bus)) << bus;
  }
}

// The resolution EVIOCGABS gives an accelerometer's axis is in units per g.
// A sample of `value` units is value / unitsPerG g.
TEST(InputAccelTest, UnitsPerGComesFromTheResolutionThenTheDriver) {
  struct Case {
    std::optional<int32_t> resolution;
    const char* name;
    double unitsPerG;
  } cases[] = {
      {1024, "ST LIS3LV02DL Accelerometer", 1024},  // the kernel's figure wins
      {0, "ST LIS3LV02DL Accelerometer", 1000},     // unset: milli-g
      {std::nullopt, "ST LIS3LV02DL Accelerometer", 1000},
      {-5, "hdaps", 256},
      {std::nullopt, "Some Accelerometer", 1000},
      {16384, "Some Accelerometer", 16384},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitsPerG(c.resolution, c.name), c.unitsPerG) << c.name;
}

input_event ev(uint16_t type, uint16_t code, int32_t value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

TEST(EventAssemblerTest, ASampleAtEachReportKeepingAxesThatDidNotChange) {
  EventAssembler a({0, 0, 1000});
  std::vector<std::array<int32_t, 3>> out;
  std::array<int32_t, 3> axes;
  std::vector<input_event> events = {
      ev(EV_ABS, ABS_X, 600),
      ev(EV_SYN, SYN_REPORT, 0),  // only x changed
      ev(EV_ABS, ABS_Y, -20),
      ev(EV_ABS, ABS_Z, 980),
      ev(EV_KEY, 30, 1),
      ev(EV_ABS, ABS_RX, 5),  // other events are not axes
      ev(EV_SYN, SYN_REPORT, 0),
      // Events up to the report after a drop are incomplete: skipped.
      ev(EV_ABS, ABS_X, 1),
      ev(EV_SYN, SYN_DROPPED, 0),
      ev(EV_ABS, ABS_X, 2),
      ev(EV_SYN, SYN_REPORT, 0),
      ev(EV_ABS, ABS_Z, 970),
      ev(EV_SYN, SYN_REPORT, 0),
  };
  for (const input_event& e : events) {
    if (a.Feed(e, &axes)) out.push_back(axes);
  }
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (std::array<int32_t, 3>{600, 0, 1000}));
  EXPECT_EQ(out[1], (std::array<int32_t, 3>{600, -20, 980}));
  EXPECT_EQ(out[2], (std::array<int32_t, 3>{1, -20, 970}));
}

}  // namespace
}  // namespace motion::linux_accel
