// The status row's text and tone for what the daemon and the settings say:
// which fact wins when several hold at once.
#include "app/state/panel_status.h"

#include <gtest/gtest.h>

namespace {

using panel_status::Facts;
using panel_status::Tone;

// The facts are given by position and are all bool, so reordering the fields of Facts would change
// what the rows mean without a compile error. Rows with five values leave soundUnavailable at its
// default, false.
struct Case {
  const char* what;
  Facts facts;
  const char* text;
  Tone tone;
};

// Shared by the three rows in which a missing sensor wins: alone, over paused and over no sound.
constexpr char NoSensor[] = "No motion sensor found. Turn on Listen with microphone below.";

// Facts: daemonRunning, paused, useMicrophone, sensorMissing, microphoneUnavailable,
// soundUnavailable.
const Case Cases[] = {
    {"running", {true, false, false, false, false}, "Active", Tone::Active},
    {"paused", {true, true, false, false, false}, "Paused", Tone::Paused},
    {"stopped beats every other fact",
     {false, true, true, true, true},
     "Detection stopped",
     Tone::Stopped},
    {"stopped, nothing else",
     {false, false, false, false, false},
     "Detection stopped",
     Tone::Stopped},
    {"no sensor, microphone off", {true, false, false, true, false}, NoSensor, Tone::Warning},
    {"no sensor beats paused", {true, true, false, true, false}, NoSensor, Tone::Warning},
    {"microphone and sensor",
     {true, false, true, false, false},
     "Active, also listening through the microphone",
     Tone::Active},
    {"microphone only",
     {true, false, true, true, false},
     "Listening through the microphone",
     Tone::Active},
    {"microphone and sensor, paused", {true, true, true, false, false}, "Paused", Tone::Paused},
    {"microphone only, paused", {true, true, true, true, false}, "Paused", Tone::Paused},
    {"no microphone beats paused",
     {true, true, true, false, true},
     "No microphone could be opened",
     Tone::Warning},
    {"no microphone and no sensor",
     {true, false, true, true, true},
     "No microphone could be opened",
     Tone::Warning},
    {"a missing microphone counts only while it is on",
     {true, false, false, false, true},
     "Active",
     Tone::Active},
    // No sound output: said beside what detection does, which goes on.
    {"no sound",
     {true, false, false, false, false, true},
     "Active, but no sound can play",
     Tone::Warning},
    {"no sound, paused: still dimmed",
     {true, true, false, false, false, true},
     "Paused, and no sound can play",
     Tone::Paused},
    {"no sound, microphone and sensor",
     {true, false, true, false, false, true},
     "Active and listening, but no sound can play",
     Tone::Warning},
    {"no sound, microphone only",
     {true, false, true, true, false, true},
     "Listening, but no sound can play",
     Tone::Warning},
    {"no sensor beats no sound", {true, false, false, true, false, true}, NoSensor, Tone::Warning},
    {"no microphone beats no sound",
     {true, false, true, false, true, true},
     "No microphone could be opened",
     Tone::Warning},
    {"stopped says nothing of the sound",
     {false, false, false, false, false, true},
     "Detection stopped",
     Tone::Stopped},
};

// Text and tone are decided separately, so each row checks both. With no sound while paused, the
// text mentions the sound but the tone stays Paused. With the microphone on, no sensor and no
// sound, the text is "Listening, but no sound can play"; the missing sensor gives no warning
// there, and the Warning tone comes from the sound.
TEST(PanelStatusTest, TextAndToneForEachCombination) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.what);
    const panel_status::Status s = panel_status::describe(c.facts);
    // No translator is installed in this test, so translate() hands back the English source text
    // and the rows can be compared with it directly.
    EXPECT_EQ(s.text, QString::fromUtf8(c.text));
    EXPECT_EQ(s.tone, c.tone);
  }
}

}  // namespace
