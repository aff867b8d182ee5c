// The daemon client's pure pieces: cutting output into lines, decoding event
// lines, encoding command lines, and the console text of numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/decimal_text.h"
#include "app/inbound_event.h"
#include "app/line_cutter.h"
#include "app/outbound_command.h"

namespace {

// Returns the lines completed by this chunk alone, as owned copies that outlive the callback; an
// unfinished tail stays in the cutter for the next call.
std::vector<std::string> cut(LineCutter& cutter, std::string_view chunk) {
  std::vector<std::string> lines;
  cutter.append(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(LineCutterTest, EverySplitOfAStreamGivesTheSameLines) {
  const std::string stream = "{\"a\":1}\n\r\n\nhalf\r\nlast without lf";
  // "\r" comes from the bare CR LF, since the CR is kept, and "" from the LF that directly follows
  // it. The tail has no LF, so it must show up in pending() and not here.
  const std::vector<std::string> want = {"{\"a\":1}", "\r", "", "half\r"};
  // The stream is 32 bytes, so i and j run over 561 pairs, including those with empty chunks at
  // the front, middle or end.
  for (size_t i = 0; i <= stream.size(); ++i) {
    for (size_t j = i; j <= stream.size(); ++j) {
      LineCutter cutter;
      std::vector<std::string> got = cut(cutter, stream.substr(0, i));
      for (auto& l : cut(cutter, stream.substr(i, j - i))) got.push_back(l);
      for (auto& l : cut(cutter, stream.substr(j))) got.push_back(l);
      // ASSERT stops at the first bad split, so one broken rule does not print a failure for each
      // remaining pair.
      ASSERT_EQ(got, want) << "split at " << i << "," << j;
      ASSERT_EQ(cutter.pending(), "last without lf");
    }
  }
}

TEST(LineCutterTest, PartialLineWaitsThenCompletes) {
  LineCutter cutter;
  EXPECT_EQ(cut(cutter, "one\ntwo\nthr"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(cutter.pending(), "thr");
  // A chunk without a LF only extends the waiting "thr" to "three"... the line is whole once "e\n"
  // brings the last letter and the LF.
  EXPECT_TRUE(cut(cutter, "e").empty());
  EXPECT_EQ(cut(cutter, "e\n"), (std::vector<std::string>{"three"}));
  EXPECT_EQ(cutter.pending(), "");
}

TEST(LineCutterTest, LongUnterminatedLineIsKeptWhole) {
  LineCutter cutter;
  std::string big(1 << 20, 'x');
  // No piece holds a LF, so each call must return nothing while the buffer grows to 8 MiB.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(cut(cutter, big).empty());
  std::vector<std::string> lines = cut(cutter, "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 8u << 20);
}

// An empty `want` means the line must be rejected, which differs from an event whose optional
// fields are empty.
struct DecodeCase {
  std::string line;
  std::optional<InboundEvent> want;
};

TEST(DecodeInboundEventTest, Table) {
  // The accepted rows allow a trailing CR, which the cutter leaves on a line, as well as outer
  // spaces and unknown keys. A null action or message reads as absent, while an empty string is
  // kept as a value. The rejected rows cover a missing, null or non-string type, a wrongly typed
  // optional field, a top level that is not an object, and text after the object.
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
    EXPECT_EQ(decodeInboundEvent(c.line), c.want) << c.line;
  }
}

TEST(EncodeOutboundCommandTest, Table) {
  struct Case {
    OutboundCommand command;
    std::optional<std::string> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Keys are expected in alphabetical order, whatever order the fields are set in. Rows with a
  // NaN, an infinity or broken UTF-8 expect no line at all, not a line with the bad field left
  // out.
  const std::vector<Case> cases = {
      {{.cmd = "quit"}, "{\"cmd\":\"quit\"}\n"},
      {{.cmd = "config", .sensitivity = 0.5, .sound = "default", .paused = false},
       "{\"cmd\":\"config\",\"paused\":false,\"sensitivity\":0.5,\"sound\":\"default\"}\n"},
      {{.cmd = "config", .sensitivity = 0.30000000000000004, .sound = "fart", .paused = true},
       "{\"cmd\":\"config\",\"paused\":true,\"sensitivity\":0.30000000000000004,\"sound\":\"fart\"}"
       "\n"},
      {{.cmd = "config", .sensitivity = 2.0}, "{\"cmd\":\"config\",\"sensitivity\":2.0}\n"},
      {{.cmd = "config", .sound = "a\"b\n"}, "{\"cmd\":\"config\",\"sound\":\"a\\\"b\\n\"}\n"},
      {{.cmd = "config", .sensitivity = nan}, std::nullopt},
      {{.cmd = "config", .sensitivity = -inf}, std::nullopt},
      {{.cmd = "config", .sound = "\xc3"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeOutboundCommand(c.command), c.want) << c.command.cmd;
  }
}

TEST(EncodeOutboundCommandTest, SensitivityReadsBackExactly) {
  // 0.1 + 0.2 needs 17 significant digits to survive the trip through text; 1e-300 and DBL_MAX
  // exercise large exponents of both signs.
  for (double v : {0.1 + 0.2, 0.1 + 6 * 0.1, 1.2, 1e-300, DBL_MAX, -0.0}) {
    std::optional<std::string> line = encodeOutboundCommand({.cmd = "config", .sensitivity = v});
    // Ends the test before an empty optional could be dereferenced below.
    ASSERT_TRUE(line);
    // Searching from the key onward skips the colon that follows "cmd".
    size_t at = line->find(':', line->find("sensitivity"));
    EXPECT_EQ(std::stod(line->substr(at + 1)), v) << *line;
  }
}

TEST(DecimalTextTest, Table) {
  // The texts are the shortest digits that read back as the same double, with ".0" added to whole
  // numbers in plain notation. The rows pin where the notation changes: 0.0001 is plain but 1e-05
  // has an exponent, and 1e15 is plain but 1e16 has one. Exponents have at least two digits, and
  // negative zero keeps its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.5, "0.5"},
      {1.0, "1.0"},
      {2.0, "2.0"},
      {1.2, "1.2"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.1 + 6 * 0.1, "0.7000000000000001"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {1234567.0, "1234567.0"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-05, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.25e20, "1.25e+20"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(decimalText(value), want) << want;
  }
}

}  // namespace
