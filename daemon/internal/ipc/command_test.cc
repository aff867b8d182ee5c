/*
 * Checks DecodeCommand by feeding it single JSON lines and comparing both its verdict and the
 * command it fills in. A table of named lines carries the bulk of the cases; its expected commands
 * come from small builders that start from a default InboundCommand, and one loop decodes each
 * line into a fresh object. Separate tests take on the microphone field, every settings row in
 * turn, output objects that already hold values, and lines that are very long or deeply nested.
 * The tests share only constant data, so they can run in any order.
 */
#include "daemon/internal/ipc/command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "protocol/facts.h"

namespace vorple::ipc {
namespace {

struct Case {
  const char* name;
  // A std::string rather than a char pointer, because some lines hold NUL bytes. Those are built
  // with an explicit length: the 14 bytes of {"cmd":"ping"} plus one NUL give 15. A pointer would
  // end at the NUL and the decoder would see a valid line.
  std::string line;
  bool valid;
  InboundCommand want;  // checked only when valid
};

// Builds an expected command from the fields the table varies most. The defaults are written out
// as zero, empty and false instead of being left to the rows' Unsent values, so a row whose Unsent
// value changed would make the table fail. Volume, Dynamics, Microphone and SlapProfile are not
// assigned and keep their Unsent values.
InboundCommand Cmd(std::string cmd, double sens = 0, std::string sound = "", bool paused = false) {
  InboundCommand c;
  c.Cmd = std::move(cmd);
  c.Sensitivity = sens;
  c.Sound = std::move(sound);
  c.Paused = paused;
  return c;
}

// Takes the command by value and returns the changed copy, so it can wrap Cmd(...) inside a table
// entry. Both gain fields must be given, even when the line sets just one: for
// {"Volume":0,"volume":0.5} the entry passes 0.5 and false.
InboundCommand WithGain(InboundCommand c, double volume, bool dynamics) {
  c.Volume = volume;
  c.Dynamics = dynamics;
  return c;
}

InboundCommand WithProfile(InboundCommand c, std::string profile) {
  c.SlapProfile = std::move(profile);
  return c;
}

// Grammatically a valid JSON integer, but 400 digits lie far beyond the largest double (about
// 1.8e308), so strtod yields infinity and the decoder swaps the number for an array. It must stay
// above Cases, which reads it during its own initialization; globals in one source file are
// initialized in the order they are defined.
const std::string Digits400(400, '9');

// Several entries come in pairs, where the same text is harmless under one key and fatal under
// another. 1e400 is rewritten to "[]" plus three blanks: under "extra" that array is skipped and
// the line stays valid, under "sensitivity" it is refused as a container. 1e-400 is the opposite
// extreme: it becomes 0, not infinity, and is accepted. For bad UTF-8 the number of U+FFFD in the
// expected text matters, since each bad byte gives one: \xE2\x82 expects two, \xED\xA0\x80 three.
// Invalid entries leave the expected command as {}.
const Case Cases[] = {
    // Plain commands and fields.
    {"ping", R"({"cmd":"ping"})", true, Cmd("ping")},
    {"full config", R"({"cmd":"config","sensitivity":1.2,"paused":true,"sound":"fart"})", true,
     Cmd("config", 1.2, "fart", true)},
    {"config alone", R"({"cmd":"config"})", true, Cmd("config")},
    {"calibrate", R"({"cmd":"calibrate"})", true, Cmd("calibrate")},
    {"cancel calibration", R"({"cmd":"cancel_calibration"})", true, Cmd("cancel_calibration")},
    // The profile is carried as text, unchecked here: the listener decides.
    {"slap profile", R"({"cmd":"config","slap_profile":"0.5 0 1 0 1 -9 -3 1"})", true,
     WithProfile(Cmd("config"), "0.5 0 1 0 1 -9 -3 1")},
    {"slap profile any case", R"({"Slap_Profile":"x"})", true, WithProfile(Cmd(""), "x")},
    {"null slap profile", R"({"slap_profile":null})", true, Cmd("")},
    {"slap profile as number", R"({"slap_profile":0.5})", false, {}},
    {"slap profile as object", R"({"slap_profile":{"peak":0.5}})", false, {}},
    {"null sound", R"({"cmd":"config","sensitivity":1.2,"paused":false,"sound":null})", true,
     Cmd("config", 1.2)},
    {"integer sensitivity", R"({"sensitivity":2})", true, Cmd("", 2)},
    {"negative exponent", R"({"sensitivity":-25e-2})", true, Cmd("", -0.25)},
    {"underflow is zero", R"({"sensitivity":1e-400})", true, Cmd("", 0)},
    {"command value kept verbatim", R"({"cmd":" Ping"})", true, Cmd(" Ping")},
    {"empty object", "{}", true, Cmd("")},

    // Framing of the value itself.
    {"surrounding whitespace", " \t{\"cmd\":\"ping\"}\r\t ", true, Cmd("ping")},
    {"top-level null", "null", true, Cmd("")},
    {"top-level null padded", "  null ", true, Cmd("")},
    {"empty line", "", false, {}},
    {"only whitespace", "   ", false, {}},
    {"bare word", "ping", false, {}},
    {"array", R"([{"cmd":"ping"}])", false, {}},
    {"string", R"("ping")", false, {}},
    {"number", "1", false, {}},
    {"true", "true", false, {}},
    {"two objects", R"({"cmd":"ping"}{"cmd":"ping"})", false, {}},
    {"object then null", R"({"cmd":"ping"} null)", false, {}},
    {"trailing garbage", R"({"cmd":"ping"}x)", false, {}},
    {"truncated", R"({"cmd":"ping")", false, {}},
    {"trailing comma", R"({"cmd":"ping",})", false, {}},
    {"comment", R"({"cmd":"ping"} // hi)", false, {}},
    {"single quotes", R"({'cmd':'ping'})", false, {}},
    {"byte-order mark", "\xEF\xBB\xBF{\"cmd\":\"ping\"}", false, {}},
    {"NUL after object", std::string("{\"cmd\":\"ping\"}\0", 15), false, {}},
    {"NUL inside object", std::string("{\"cmd\":\"ping\"\0}", 15), false, {}},
    {"NUL inside string", std::string("{\"cmd\":\"pi\0ng\"}", 16), false, {}},
    {"raw control char in string", "{\"cmd\":\"pi\tng\"}", false, {}},
    {"syntax error under unknown key", R"({"cmd":"ping","x":[1,}"})", false, {}},

    // Key matching: case-insensitive, later keys win whatever their case.
    {"key in capitals", R"({"CMD":"ping"})", true, Cmd("ping")},
    {"key mixed case", R"({"Cmd":"ping","SeNsItIvItY":3,"Sound":"x","PAUSED":true})", true,
     Cmd("ping", 3, "x", true)},
    {"later variant wins", R"({"cmd":"ping","Cmd":"quit"})", true, Cmd("quit")},
    {"later exact wins", R"({"Cmd":"quit","cmd":"ping"})", true, Cmd("ping")},
    {"duplicate exact key", R"({"cmd":"ping","cmd":"config"})", true, Cmd("config")},
    {"duplicate sensitivity", R"({"sensitivity":1,"SENSITIVITY":0.25})", true, Cmd("", 0.25)},
    {"later null keeps earlier", R"({"cmd":"ping","cmd":null})", true, Cmd("ping")},
    {"escaped key", R"({"\u0063md":"ping"})", true, Cmd("ping")},
    {"escaped value", R"({"cmd":"\u0070ing"})", true, Cmd("ping")},
    {"long s folds to s", "{\"\xC5\xBFound\":\"fart\"}", true, Cmd("", 0, "fart")},
    {"other non-ASCII key", "{\"c\xC3\xA9md\":\"ping\"}", true, Cmd("")},
    {"key with blank", R"({" cmd":"ping"})", true, Cmd("")},
    {"nested cmd is not ours", R"({"x":{"cmd":"ping"}})", true, Cmd("")},

    // Unknown keys are skipped whatever they hold.
    {"unknown array", R"({"cmd":"quit","extra":[1,2]})", true, Cmd("quit")},
    {"unknown huge number", "{\"cmd\":\"quit\",\"extra\":1e400}", true, Cmd("quit")},
    {"unknown huge integer", "{\"cmd\":\"quit\",\"extra\":" + Digits400 + "}", true, Cmd("quit")},
    {"nested huge number", R"({"cmd":"quit","extra":[{"sensitivity":-1e999}]})", true, Cmd("quit")},
    {"huge number inside string", R"({"cmd":"quit","x":"1e400"})", true, Cmd("quit")},
    {"unknown deep nesting", R"({"a":[[[[{"b":[true,null,"s",{}]}]]]],"cmd":"ping"})", true,
     Cmd("ping")},

    // Wrong types spoil the whole line, even when a later key would fix it.
    {"string sensitivity", R"({"cmd":"config","sensitivity":"1","paused":true})", false, {}},
    {"number paused", R"({"cmd":"config","paused":1})", false, {}},
    {"string paused", R"({"cmd":"config","paused":"true"})", false, {}},
    {"object cmd", R"({"cmd":{"x":"ping"}})", false, {}},
    {"array sound", R"({"cmd":"config","sound":["fart"]})", false, {}},
    {"number cmd", R"({"cmd":1})", false, {}},
    {"bool sound", R"({"sound":false})", false, {}},
    {"wrong type then right", R"({"cmd":"config","paused":1,"paused":true})", false, {}},
    {"wrong type under case variant", R"({"cmd":"ping","PAUSED":"yes"})", false, {}},
    {"huge sensitivity", R"({"cmd":"config","sensitivity":1e400})", false, {}},
    {"huge negative sensitivity", R"({"cmd":"config","sensitivity":-1e400})", false, {}},
    {"huge integer sensitivity", "{\"sensitivity\":" + Digits400 + "}", false, {}},
    {"huge number as cmd", R"({"cmd":1e400})", false, {}},
    {"top-level huge number", "1e400", false, {}},
    {"malformed number", R"({"sensitivity":01})", false, {}},
    {"NaN is not JSON", R"({"sensitivity":NaN})", false, {}},

    // Text that is not valid UTF-8 decodes with replacement characters.
    {"invalid UTF-8 in value", "{\"cmd\":\"config\",\"sound\":\"f\xFFrt\"}", true,
     Cmd("config", 0, "f\xEF\xBF\xBDrt")},
    {"truncated sequence", "{\"sound\":\"\xE2\x82\"}", true,
     Cmd("", 0, "\xEF\xBF\xBD\xEF\xBF\xBD")},
    {"overlong slash", "{\"sound\":\"\xC0\xAF\"}", true, Cmd("", 0, "\xEF\xBF\xBD\xEF\xBF\xBD")},
    {"encoded surrogate", "{\"sound\":\"\xED\xA0\x80\"}", true,
     Cmd("", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
    {"valid multibyte kept", "{\"sound\":\"\xF0\x9F\x91\x8B\xC3\xA9\"}", true,
     Cmd("", 0, "\xF0\x9F\x91\x8B\xC3\xA9")},
    {"lone high surrogate escape", R"({"sound":"a\ud800b"})", true,
     Cmd("", 0,
         "a\xEF\xBF\xBD"
         "b")},
    {"lone low surrogate escape", R"({"sound":"\udc00"})", true, Cmd("", 0, "\xEF\xBF\xBD")},
    {"surrogate pair escape", R"({"sound":"\ud83d\udc4b"})", true, Cmd("", 0, "\xF0\x9F\x91\x8B")},
    {"high then high", R"({"sound":"\ud800\ud83d\udc4b"})", true,
     Cmd("", 0, "\xEF\xBF\xBD\xF0\x9F\x91\x8B")},
    {"escaped quote then surrogate", R"({"sound":"\"\ud800"})", true, Cmd("", 0, "\"\xEF\xBF\xBD")},
    {"invalid UTF-8 outside strings", "{\"cmd\":\"ping\"}\xFF", false, {}},
    {"invalid UTF-8 in unknown key", "{\"\xFF\":1,\"cmd\":\"ping\"}", true, Cmd("ping")},
    {"bad escape", R"({"cmd":"\x70ing"})", false, {}},

    // Volume and dynamics: optional, typed like the others, 1.0 and false when absent or null.
    {"volume and dynamics", R"({"cmd":"config","volume":0.25,"dynamics":true})", true,
     WithGain(Cmd("config"), 0.25, true)},
    {"volume kept unclamped", R"({"volume":-3,"DYNAMICS":false})", true,
     WithGain(Cmd(""), -3, false)},
    {"null volume is full", R"({"volume":null,"dynamics":null})", true,
     WithGain(Cmd(""), 1, false)},
    {"volume key case", R"({"Volume":0,"volume":0.5})", true, WithGain(Cmd(""), 0.5, false)},
    {"string volume", R"({"cmd":"config","volume":"0.5"})", false, {}},
    {"bool volume", R"({"cmd":"config","volume":true})", false, {}},
    {"number dynamics", R"({"cmd":"config","dynamics":1})", false, {}},
    {"huge volume", R"({"cmd":"config","volume":1e400})", false, {}},
};

TEST(DecodeCommandTest, Table) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that no entry can pass on a value left by the one before it.
    InboundCommand got;
    bool valid = DecodeCommand(c.line, &got);
    EXPECT_EQ(valid, c.valid) << c.line;
    // Fields are compared only when both sides say valid. An invalid entry has no meaningful
    // expectation, and after a wrong verdict, already reported above, field mismatches would be
    // noise.
    if (!valid || !c.valid) continue;
    EXPECT_EQ(got.Cmd, c.want.Cmd);
    // Exact comparison of doubles is intended: the decimal in the line and the literal in the
    // table should round to the same double, as with 1.2, and values such as -25e-2 and 0.25 are
    // exactly representable.
    EXPECT_EQ(got.Sensitivity, c.want.Sensitivity);
    EXPECT_EQ(got.Sound, c.want.Sound);
    EXPECT_EQ(got.Paused, c.want.Paused);
    EXPECT_EQ(got.Volume, c.want.Volume);
    EXPECT_EQ(got.Dynamics, c.want.Dynamics);
    EXPECT_EQ(got.SlapProfile, c.want.SlapProfile);
  }
}

// "microphone" is a boolean like "paused": any case of its key, the last one
// wins, null keeps it off, and any other type spoils the whole line.
TEST(DecodeCommandTest, MicrophoneKey) {
  const struct {
    const char* line;
    bool valid;
    // Read only when valid is true; in the rejected rows it is a filler.
    bool microphone;
  } cases[] = {
      {R"({"cmd":"config","microphone":true})", true, true},
      {R"({"cmd":"config","microphone":false})", true, false},
      {R"({"cmd":"config"})", true, false},
      {R"({"cmd":"config","microphone":null})", true, false},
      {R"({"cmd":"config","MicroPhone":true})", true, true},
      {R"({"cmd":"config","microphone":true,"MICROPHONE":false})", true, false},
      {R"({"cmd":"config","microphone":1})", false, false},
      {R"({"cmd":"config","microphone":"true"})", false, false},
      {R"({"cmd":"config","sensitivity":0.3,"microphone":{}})", false, false},
      {R"({"cmd":"config","x":{"microphone":1}})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InboundCommand got;
    // ASSERT ends the whole test at the first wrong verdict, so later rows do not run; the trace
    // names the line that failed. In the last row the inner "microphone" sits at depth 2, where
    // keys are not matched, so its number is skipped and the line stays valid.
    ASSERT_EQ(DecodeCommand(c.line, &got), c.valid);
    if (c.valid) {
      EXPECT_EQ(got.Microphone, c.microphone);
    }
  }
}

// Every setting row is a key of the decoder, in any case, that takes its
// row's JSON type only: a value of another type spoils the line (under a key
// the decoder did not know it would be skipped), null keeps the row's
// Unsent value.
TEST(DecodeCommandTest, EveryRowIsAKeyOfItsType) {
  // JSON source text, not decoded values: one literal the kind accepts and two of other types that
  // it must refuse.
  struct Values {
    const char* right;
    const char* wrong[2];
  };
  // Indexed by the numeric value of a row's Kind, so the entries must follow that enumeration's
  // order. A further kind needs an entry here, or the lookup below reads past the end.
  const Values byType[] = {
      {"0.75", {"\"0.75\"", "true"}},  // Number
      {"\"x\"", {"1", "false"}},       // Text
      {"true", {"1", "\"true\""}},     // Switch
  };
  // Walks the rows themselves, so a new setting is covered without editing this test.
  for (const protocol::Setting& row : protocol::Settings) {
    SCOPED_TRACE(std::string(row.Wire));
    std::string upper(row.Wire);
    // Raises ASCII letters only and leaves other bytes alone, so slap_profile becomes
    // SLAP_PROFILE.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const Values& v = byType[static_cast<int>(row.Kind)];
    for (const std::string& key : {std::string(row.Wire), upper}) {
      InboundCommand got;
      // Everything up to the value; the checks below add the value and the closing brace. For
      // "volume" the first line is {"cmd":"config","volume":0.75}.
      const std::string head = "{\"cmd\":\"config\",\"" + key + "\":";
      EXPECT_TRUE(DecodeCommand(head + v.right + "}", &got));
      EXPECT_TRUE(DecodeCommand(head + "null}", &got));
      for (const char* wrong : v.wrong)
        EXPECT_FALSE(DecodeCommand(head + wrong + "}", &got)) << wrong;
    }
  }
}

TEST(DecodeCommandTest, InvalidLineLeavesOutputUntouched) {
  InboundCommand out = Cmd("config", 0.7, "fart", true);
  // "ping" is decoded before the string under "sensitivity" stops the parse. It lands in
  // DecodeCommand's local command, which is moved to the output only on success, so the old
  // "config" must survive.
  EXPECT_FALSE(DecodeCommand(R"({"cmd":"ping","sensitivity":"x"})", &out));
  EXPECT_EQ(out.Cmd, "config");
  EXPECT_EQ(out.Sensitivity, 0.7);
  EXPECT_EQ(out.Sound, "fart");
  EXPECT_TRUE(out.Paused);
}

// The output starts with non-default values in four fields, so anything carried over from them
// would show. Volume is expected at 1.0, not zero, because that is its Unsent value.
TEST(DecodeCommandTest, ValidLineStartsFromZero) {
  InboundCommand out = Cmd("config", 0.7, "fart", true);
  ASSERT_TRUE(DecodeCommand(R"({"cmd":"ping"})", &out));
  EXPECT_EQ(out.Cmd, "ping");
  EXPECT_EQ(out.Sensitivity, 0);
  EXPECT_EQ(out.Sound, "");
  EXPECT_FALSE(out.Paused);
  EXPECT_EQ(out.Volume, 1.0);
  EXPECT_FALSE(out.Dynamics);
}

TEST(DecodeCommandTest, LongestLineDecodes) {
  // A line as long as the reader passes on, mostly an ignored value.
  std::string line = R"({"cmd":"ping","pad":")";
  // The 2 reserves room for the closing quote and brace. The opening text is 21 bytes, so 65512
  // x's are added: 21 + 65512 + 2 = 65535.
  line.append(65535 - line.size() - 2, 'x');
  line += "\"}";
  ASSERT_EQ(line.size(), 65535u);
  InboundCommand out;
  ASSERT_TRUE(DecodeCommand(line, &out));
  EXPECT_EQ(out.Cmd, "ping");
}

// The parser keeps its nesting state on the heap rather than recursing, and the handler merely
// counts: depth goes from 1 inside the object to 30001 and back. Building a tree or recursing per
// level would put this at risk. The line is 60019 bytes, within the length tested above.
TEST(DecodeCommandTest, DeepNestingUnderUnknownKeyDoesNotExhaustStack) {
  std::string line =
      R"({"cmd":"ping","x":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
  InboundCommand out;
  ASSERT_TRUE(DecodeCommand(line, &out));
  EXPECT_EQ(out.Cmd, "ping");
}

}  // namespace
}  // namespace vorple::ipc
