// Decoding the daemon's event lines.
#include "app/wire/inbound_event.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One input line and its expected decoding; an empty want means the line must be refused as a
// whole, not decoded in part.
struct DecodeCase {
  std::string line;
  std::optional<InboundEvent> want;
};

TEST(DecodeInboundEventTest, Table) {
  // The carriage return is a separate ordinary literal joined to the raw one, because a raw string
  // would keep the backslash and the letter as two characters. The case with empty strings shows
  // that "type" needs only to be a string, whatever it holds.
  const std::vector<DecodeCase> cases = {
      {R"({"type":"event","action":"hit"})", InboundEvent{"event", "hit", std::nullopt}},
      {R"({"type":"event","action":"pong"})"
       "\r",
       InboundEvent{"event", "pong", std::nullopt}},
      {R"(  {"type":"error","action":"audio_init_failed","message":"m"} )",
       InboundEvent{"error", "audio_init_failed", "m"}},
      {R"({"type":"event"})", InboundEvent{"event", std::nullopt, std::nullopt}},
      {R"({"type":"event","action":null,"message":null})",
       InboundEvent{"event", std::nullopt, std::nullopt}},
      {R"({"extra":[1,{"x":null}],"type":"event","action":"hit"})",
       InboundEvent{"event", "hit", std::nullopt}},
      {R"({"type":"","action":""})", InboundEvent{"", "", std::nullopt}},
      // Failures.
      {"", std::nullopt},
      {"\r", std::nullopt},
      {"hit", std::nullopt},
      {R"({"action":"hit"})", std::nullopt},
      {R"({"Type":"event","action":"hit"})", std::nullopt},  // keys match with case
      {R"({"type":null})", std::nullopt},
      {R"({"type":7})", std::nullopt},
      {R"({"type":"event","action":7})", std::nullopt},
      {R"({"type":"event","message":{}})", std::nullopt},
      {R"({"type":"event"}{"type":"event"})", std::nullopt},
      {R"({"type":"event"} x)", std::nullopt},
      {R"([{"type":"event"}])", std::nullopt},
      {R"("event")", std::nullopt},
      {"null", std::nullopt},
      {R"({"type":"event")", std::nullopt},
      {"{\"type\":\"\xff\"}", std::nullopt},  // not UTF-8
  };
  for (const DecodeCase& c : cases) {
    // The optionals are compared as they are, so an action that is present but empty differs from
    // an absent one, and a refused line differs from an event without an action. The line is
    // printed to identify the failing case.
    EXPECT_EQ(decodeInboundEvent(c.line), c.want) << c.line;
  }
}

}  // namespace
