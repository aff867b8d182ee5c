/*
 * Pins the exact bytes WriteEvent produces, both for records built from the protocol table and for
 * ones filled in by hand. The tables of cases run each record through WriteEvent and compare the
 * whole line, so a change in key order, spacing, escaping or the closing LF fails. The last test
 * covers the one input that must be refused.
 */
#include "daemon/internal/ipc/event.h"

#include <gtest/gtest.h>

#include <string>

namespace vorple::ipc {
namespace {

TEST(WriteEventTest, TheFiveLinesByteForByte) {
  struct {
    OutboundEvent event;
    std::string want;
  } cases[] = {
      {PongEvent(), "{\"type\":\"event\",\"action\":\"pong\"}\n"},
      {HitEvent(), "{\"type\":\"event\",\"action\":\"hit\"}\n"},
      {AudioInitFailedEvent(), "{\"type\":\"error\",\"action\":\"audio_init_failed\"}\n"},
      {SensorInitFailedEvent(), "{\"type\":\"error\",\"action\":\"sensor_init_failed\"}\n"},
      {SensorNotFoundEvent(), "{\"type\":\"error\",\"action\":\"sensor_not_found\"}\n"},
  };
  // Sizes count the LF: for pong, 15 bytes up to the type's value, 16 for the action with its
  // comma, the brace and the LF make 33.
  size_t want_sizes[] = {33, 32, 46, 47, 45};
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string line;
    EXPECT_TRUE(WriteEvent(cases[i].event, &line).ok());
    EXPECT_EQ(line, cases[i].want);
    EXPECT_EQ(line.size(), want_sizes[i]);
  }
}

TEST(WriteEventTest, OptionalKeysAndEscaping) {
  struct {
    OutboundEvent event;
    std::string want;
  } cases[] = {
      {{"event", "", ""}, "{\"type\":\"event\"}\n"},
      {{"", "", ""}, "{\"type\":\"\"}\n"},
      {{"error", "", "m"}, "{\"type\":\"error\",\"message\":\"m\"}\n"},
      {{"a\"b", "c\\d", "x\ny\x01"},
       "{\"type\":\"a\\\"b\",\"action\":\"c\\\\d\",\"message\":\"x\\ny\\u0001\"}\n"},
      {{"event", "caf\xC3\xA9", ""}, "{\"type\":\"event\",\"action\":\"caf\xC3\xA9\"}\n"},
      {SoundLoadFailedEvent("my \"boom\""),
       "{\"type\":\"error\",\"action\":\"sound_load_failed\",\"message\":\"my \\\"boom\\\"\"}\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    EXPECT_TRUE(WriteEvent(c.event, &line).ok());
    EXPECT_EQ(line, c.want);
  }
}

// The calibration's events: a count or a profile's text as the message,
// nothing where the row carries none.
TEST(WriteEventTest, CalibrationEvents) {
  // The second case hands a message to a row that carries none and expects it gone; the third
  // relies on the default empty message.
  struct {
    OutboundEvent event;
    std::string want;
  } cases[] = {
      {MakeEvent(protocol::event::CalibrationSlap, "2"),
       "{\"type\":\"event\",\"action\":\"calibration_slap\",\"message\":\"2\"}\n"},
      {MakeEvent(protocol::event::CalibrationTooQuiet, "dropped"),
       "{\"type\":\"event\",\"action\":\"calibration_too_quiet\"}\n"},
      {MakeEvent(protocol::event::CalibrationNothingHeard),
       "{\"type\":\"event\",\"action\":\"calibration_nothing_heard\"}\n"},
      {MakeEvent(protocol::event::CalibrationLearnt, "0.5 0 1 0 1 -9 -3 1"),
       "{\"type\":\"event\",\"action\":\"calibration_learnt\",\"message\":\"0.5 0 1 0 1 -9 -3 "
       "1\"}\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    EXPECT_TRUE(WriteEvent(c.event, &line).ok());
    EXPECT_EQ(line, c.want);
  }
}

TEST(WriteEventTest, InvalidUtf8FailsWithNoBytes) {
  // Starts non-empty so that the final check proves old content is cleared on failure too.
  std::string line = "stale";
  // The byte 0xFF never occurs in valid UTF-8.
  base::Status s = WriteEvent({"event", "h\xFFt", ""}, &line);
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(s.Is(base::Code::Internal));
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace vorple::ipc
