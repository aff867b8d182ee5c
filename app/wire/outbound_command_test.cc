// Encoding command lines for the daemon.
#include "app/wire/outbound_command.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compares whole lines, so key order counts: the JSON object sorts its keys, which puts "paused"
// before "sensitivity" and "sound" although the command sets it last.
TEST(EncodeOutboundCommandTest, Table) {
  struct Case {
    OutboundCommand command;
    // Empty when the encoder must refuse the command.
    std::optional<std::string> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The lone byte \xc3 opens a two-byte UTF-8 sequence that never finishes, so dump() throws and
  // no line results. An empty slapProfile still counts as a held value and is written as "",
  // whereas an unset field leaves no key at all.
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
      {{.cmd = "config", .volume = 0.25, .dynamics = true},
       "{\"cmd\":\"config\",\"dynamics\":true,\"volume\":0.25}\n"},
      {{.cmd = "config", .volume = nan}, std::nullopt},
      {{.cmd = "config", .microphone = true}, "{\"cmd\":\"config\",\"microphone\":true}\n"},
      {{.cmd = "config", .microphone = false}, "{\"cmd\":\"config\",\"microphone\":false}\n"},
      {{.cmd = "calibrate"}, "{\"cmd\":\"calibrate\"}\n"},
      {{.cmd = "cancel_calibration"}, "{\"cmd\":\"cancel_calibration\"}\n"},
      {{.cmd = "config", .slapProfile = "0.5 0 1 0 1 -9 -3 1"},
       "{\"cmd\":\"config\",\"slap_profile\":\"0.5 0 1 0 1 -9 -3 1\"}\n"},
      {{.cmd = "config", .slapProfile = ""}, "{\"cmd\":\"config\",\"slap_profile\":\"\"}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeOutboundCommand(c.command), c.want) << c.command.cmd;
  }
}

// 0.1 + 0.2 gives 0.30000000000000004, so a writer that rounded to fewer digits would fail here.
TEST(EncodeOutboundCommandTest, SensitivityReadsBackExactly) {
  for (double v : {0.1 + 0.2, 0.1 + 6 * 0.1, 1.2, 1e-300, DBL_MAX, -0.0}) {
    std::optional<std::string> line = encodeOutboundCommand({.cmd = "config", .sensitivity = v});
    EXPECT_TRUE(line) << v;
    // Skips only this value, since reading through an empty optional is undefined.
    if (!line) continue;
    // The search starts at the key because the first colon in the line belongs to "cmd". std::stod
    // then stops by itself at the closing brace.
    size_t at = line->find(':', line->find("sensitivity"));
    EXPECT_EQ(std::stod(line->substr(at + 1)), v) << *line;
  }
}

}  // namespace
