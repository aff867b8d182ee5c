// The facts the app and the daemon must agree on, in one place: the wire's
// command names; one row per setting (wire key, stored key, type, default,
// range) and one per event (action, type, whether it carries a message); the
// audio file kinds of the user's own sounds, their limits, and the rule that
// maps a file in the sounds folder to a sound name and back.
//
// Header-only and plain C++ (no Qt, no I/O), so both programs and their
// tests use the very same table. Pure constants and functions; any thread.
#ifndef QUIMBLE_PROTOCOL_FACTS_H_
#define QUIMBLE_PROTOCOL_FACTS_H_

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// ---- Commands: the app to the daemon, one JSON object per line ----

// The key naming the command; every other key of a command is a setting's.
inline constexpr std::string_view CmdKey = "cmd";

namespace cmd {
inline constexpr std::string_view Ping = "ping";
inline constexpr std::string_view Config = "config";
inline constexpr std::string_view Quit = "quit";
// Starts learning this laptop's slap anew; "cancel_calibration" stops it.
inline constexpr std::string_view Calibrate = "calibrate";
inline constexpr std::string_view CancelCalibration = "cancel_calibration";
}  // namespace cmd

// ---- The settings, one row each ----
//
// A setting travels in "config" under its wire key and is kept by the app
// under its stored key. Each side's record has one field per row (see the
// field tables beside InboundCommand and OutboundCommand), and the decoder,
// the encoder and the settings store loop over the rows.

// A setting's type: a JSON number, string or boolean on the wire; a double,
// a text or a bool in the programs.
enum class Type { Number, Text, Switch };

// One value of a setting; only the member of the row's type counts.
struct Value {
  double Number;
  std::string_view Text;
  bool On;
};
constexpr Value NumberValue(double number) { return {number, "", false}; }
constexpr Value TextValue(std::string_view text) { return {0, text, false}; }
constexpr Value SwitchValue(bool on) { return {0, "", on}; }

// A number's range: what the panel offers, in steps of Step when Step is not
// 0. When Clamped, a stored value outside it reads as its nearest end and the
// daemon clamps likewise; otherwise any value is taken unchanged.
struct Range {
  double Min;
  double Max;
  double Step;
  bool Clamped;
};
inline constexpr Range NoRange = {0, 0, 0, false};

struct Setting {
  std::string_view Wire;    // its key in a "config" command
  std::string_view Stored;  // its key in the app's settings store
  Type Kind;
  // What the setting is before anybody chose: the app's reading of an empty
  // stored key, and the daemon's until its first "config".
  Value Default;
  // What a "config" that leaves the key out, or gives it null, sets in the
  // daemon.
  Value Unsent;
  Range Limits;  // Number only
};

// The rows' indexes, in the rows' order.
namespace setting {
enum Id : std::size_t {
  Sensitivity,
  Sound,
  Paused,
  Volume,
  Dynamics,
  Microphone,
  SlapProfile,
  Count
};
}  // namespace setting

// clang-format off
inline constexpr Setting Settings[] = {
    // wire key     stored key       type          default              unsent              range
    //
    // The detector's jolt threshold in sample units; the slider offers whole
    // steps over the range.
    {"sensitivity", "sensitivity",   Type::Number, NumberValue(0.5),    NumberValue(0),     {0.1, 2.0, 0.1, false}},
    // "default" leaves the daemon's own choice, its first built-in sound; an
    // empty name keeps the current sound.
    {"sound",       "selectedSound", Type::Text,   TextValue("default"), TextValue(""),     NoRange},
    {"paused",      "isPaused",      Type::Switch, SwitchValue(false),  SwitchValue(false), NoRange},
    // The hit sounds' volume.
    {"volume",      "volume",        Type::Number, NumberValue(1.0),    NumberValue(1.0),   {0.0, 1.0, 0, true}},
    // Whether a hit's gain follows its magnitude.
    {"dynamics",    "dynamics",      Type::Switch, SwitchValue(false),  SwitchValue(false), NoRange},
    // Listening through the default audio input; never on unless the user
    // turned it on.
    {"microphone",  "useMicrophone", Type::Switch, SwitchValue(false),  SwitchValue(false), NoRange},
    // This laptop's slap as a calibration learnt it (the text of
    // "calibration_learnt"); empty for none.
    {"slap_profile", "slapProfile",  Type::Text,   TextValue(""),       TextValue(""),      NoRange},
};
// clang-format on
static_assert(std::size(Settings) == setting::Count);

// The row of `id`.
constexpr const Setting& SettingOf(setting::Id id) { return Settings[id]; }

// The values the consumers name.
inline constexpr double DefaultSensitivity = SettingOf(setting::Sensitivity).Default.Number;
inline constexpr double SensitivityMin = SettingOf(setting::Sensitivity).Limits.Min;
inline constexpr double SensitivityMax = SettingOf(setting::Sensitivity).Limits.Max;
inline constexpr double SensitivityStep = SettingOf(setting::Sensitivity).Limits.Step;
inline constexpr std::string_view DefaultSound = SettingOf(setting::Sound).Default.Text;
inline constexpr double DefaultVolume = SettingOf(setting::Volume).Default.Number;

// A record's field for one setting: a pointer to a member of `Record`, one
// alternative per Type in Type's order (a std::variant). Each record lists
// its fields in a table of these, in the rows' order.
template <typename FieldPointer>
struct Field {
  setting::Id Id;
  FieldPointer Member;
};

// Whether `fields` has one entry per row, in the rows' order, each of its
// row's type. Checked at compile time beside each record.
template <typename FieldPointer, std::size_t N>
constexpr bool MatchesRows(const Field<FieldPointer> (&fields)[N]) {
  if (N != setting::Count) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].Id != i) return false;
    if (fields[i].Member.index() != static_cast<std::size_t>(Settings[i].Kind)) return false;
  }
  return true;
}

// The row whose wire key is `key`, compared as is.
constexpr std::optional<setting::Id> SettingOfWireKey(std::string_view key) {
  for (std::size_t i = 0; i < setting::Count; ++i) {
    if (Settings[i].Wire == key) return static_cast<setting::Id>(i);
  }
  return std::nullopt;
}

// ---- Events: the daemon to the app, one row each ----

namespace event_key {
inline constexpr std::string_view Type = "type";
inline constexpr std::string_view Action = "action";
inline constexpr std::string_view Message = "message";
}  // namespace event_key

namespace type {
inline constexpr std::string_view Event = "event";  // a notification
inline constexpr std::string_view Error = "error";  // a failure
}  // namespace type

struct Event {
  std::string_view Action;
  std::string_view Type;  // type::Event or type::Error
  bool HasMessage;        // whether its "message" carries text
};

namespace event {
enum Id : std::size_t {
  Pong,
  Hit,
  MicrophoneAvailable,
  AudioInitFailed,
  SensorInitFailed,
  SensorNotFound,
  MicrophoneUnavailable,
  SoundLoadFailed,
  CalibrationSlap,
  CalibrationTooQuiet,
  CalibrationNothingHeard,
  CalibrationLearnt,
  Count
};
}  // namespace event

// clang-format off
inline constexpr Event Events[] = {
    // action                  type         carries a message
    {"pong",                   type::Event, false},
    {"hit",                    type::Event, false},
    // Listening works again after "microphone_unavailable".
    {"microphone_available",   type::Event, false},
    {"audio_init_failed",      type::Error, false},
    {"sensor_init_failed",     type::Error, false},
    {"sensor_not_found",       type::Error, false},
    {"microphone_unavailable", type::Error, false},
    // Its message names the sound that could not be used.
    {"sound_load_failed",      type::Error, true},
    // A calibration heard a slap; its message is how many it has taken so
    // far ("1" to "3").
    {"calibration_slap",       type::Event, true},
    // A calibration heard a slap too faint to learn from.
    {"calibration_too_quiet",  type::Event, false},
    // A calibration ended with no slap for 20 s.
    {"calibration_nothing_heard", type::Event, false},
    // A calibration ended with the profile learnt: its message is the
    // profile's text, the "slap_profile" to send from now on.
    {"calibration_learnt",     type::Event, true},
};
// clang-format on
static_assert(std::size(Events) == event::Count);

constexpr const Event& EventOf(event::Id id) { return Events[id]; }

// The row of the event with this type and action, compared byte for byte;
// nothing for a pair the daemon never sends.
constexpr std::optional<event::Id> EventOfPair(std::string_view type, std::string_view action) {
  for (std::size_t i = 0; i < event::Count; ++i) {
    if (Events[i].Type == type && Events[i].Action == action) return static_cast<event::Id>(i);
  }
  return std::nullopt;
}

// ---- The user's own sounds ----

// The kinds of audio file the daemon decodes, by extension, matched in any
// letter case.
inline constexpr std::string_view AudioExtensions[] = {"wav", "flac", "ogg", "oga", "opus", "mp3"};

// A user sound whose stem is a reserved name (a built-in sound, or
// "default") goes by the stem followed by this, so it never hides a
// built-in one.
inline constexpr std::string_view ClashSuffix = " (mine)";

// Per file: at most 30 s, and at most 16 MB of decoded samples (32-bit, in
// the file's own channels and rate). Lossy codecs pad a little, so the
// length may run over by LengthSlackSeconds. All the user sounds held at
// once, counted as converted: at most 64 MB.
inline constexpr double MaxUserSoundSeconds = 30;
inline constexpr double LengthSlackSeconds = 0.1;
inline constexpr std::size_t MaxUserSoundBytes = std::size_t{16} << 20;
inline constexpr std::size_t MaxLoadedUserBytes = std::size_t{64} << 20;
// The largest file the daemon reads, and so the largest the app adds: 16 MB
// of samples stored as 64-bit floats, the widest kind a WAV holds, and 1 MB
// for its header and tags. Anything larger cannot be a sound within the
// limits.
inline constexpr std::size_t MaxUserFileBytes = 2 * MaxUserSoundBytes + (std::size_t{1} << 20);
// The longest sound name, in bytes: a file name's limit.
inline constexpr std::size_t MaxSoundNameBytes = 255;

// A limit of bytes in whole megabytes, for error texts ("16 MB").
inline std::string Megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Whether `ext` (without the dot) is one of AudioExtensions, in any case.
constexpr bool IsAudioExtension(std::string_view ext) {
  for (std::string_view e : AudioExtensions) {
    if (ext.size() != e.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.size() && same; ++i) {
      const char c = ext[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == e[i];
    }
    if (same) return true;
  }
  return false;
}

// Whether `name` may name a user sound at all: not empty, no '/', no '\',
// no NUL, not starting with '.', at most MaxSoundNameBytes.
constexpr bool IsPlainSoundName(std::string_view name) {
  return !name.empty() && name.size() <= MaxSoundNameBytes && name[0] != '.' &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The rule for which file names in the sounds folder are sounds: a file
// "<stem>.<ext>" whose ext (after the last dot) is an audio extension and
// whose stem is a plain sound name (so hidden files, and the hidden ".part"
// copies the app writes, are none). Returns the stem, or nothing for a file
// that is no sound. A folder holding such files is a pack named after the
// folder.
inline std::optional<std::string_view> SoundFileStem(std::string_view file) {
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || !IsAudioExtension(file.substr(dot + 1))) return {};
  const std::string_view stem = file.substr(0, dot);
  if (!IsPlainSoundName(stem)) return {};
  return stem;
}

// Tells whether a stem belongs to a built-in sound (or "default").
using ReservedName = std::function<bool(std::string_view)>;

// How a stem (a sound file's, or a pack folder's name) maps to its sound's
// name: the stem itself, or the stem and ClashSuffix when it is reserved.
inline std::string SoundNameOfStem(std::string_view stem, const ReservedName& reserved) {
  std::string name(stem);
  if (reserved(stem)) name += ClashSuffix;
  return name;
}

// The other way: the stem the sound name `name` stands for, or nothing when
// it cannot be a user sound (not plain, or a reserved name without the
// suffix).
inline std::optional<std::string> StemOfSoundName(std::string_view name,
                                                  const ReservedName& reserved) {
  if (!IsPlainSoundName(name) || reserved(name)) return {};
  if (name.size() > ClashSuffix.size() &&
      name.substr(name.size() - ClashSuffix.size()) == ClashSuffix) {
    const std::string_view stem = name.substr(0, name.size() - ClashSuffix.size());
    if (reserved(stem)) return std::string(stem);
  }
  return std::string(name);
}

// Whether `stem` (a sound file's, or a pack folder's name) is one the daemon
// finds a sound under: a plain name whose sound name maps back to it. A
// file "fart (mine).wav" is none while "fart" is built in: "fart (mine)" is
// what fart.wav is called.
inline bool IsSoundStem(std::string_view stem, const ReservedName& reserved) {
  return IsPlainSoundName(stem) &&
         StemOfSoundName(SoundNameOfStem(stem, reserved), reserved) == stem;
}

}  // namespace protocol

#endif  // QUIMBLE_PROTOCOL_FACTS_H_
