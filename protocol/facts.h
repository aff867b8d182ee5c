// The facts the app and the daemon must agree on, in one place: the wire's
// key, command and event names; each setting's default and range; the
// audio file kinds of the user's own sounds, their limits, and the rule that
// maps a file in the sounds folder to a sound name and back.
//
// Header-only and plain C++ (no Qt, no I/O), so both programs and their
// tests use the very same table. Pure constants and functions; any thread.
#ifndef QUIMBLE_PROTOCOL_FACTS_H_
#define QUIMBLE_PROTOCOL_FACTS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// ---- Commands: the app to the daemon, one JSON object per line ----

namespace key {
inline constexpr std::string_view kCmd = "cmd";
inline constexpr std::string_view kSensitivity = "sensitivity";
inline constexpr std::string_view kSound = "sound";
inline constexpr std::string_view kPaused = "paused";
inline constexpr std::string_view kVolume = "volume";
inline constexpr std::string_view kDynamics = "dynamics";
inline constexpr std::string_view kMicrophone = "microphone";
}  // namespace key

namespace cmd {
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kConfig = "config";
inline constexpr std::string_view kQuit = "quit";
}  // namespace cmd

// ---- Events: the daemon to the app ----

namespace event_key {
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kAction = "action";
inline constexpr std::string_view kMessage = "message";
}  // namespace event_key

namespace type {
inline constexpr std::string_view kEvent = "event";  // a notification
inline constexpr std::string_view kError = "error";  // a failure
}  // namespace type

namespace action {
// "event"s
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kHit = "hit";
inline constexpr std::string_view kMicrophoneAvailable = "microphone_available";
// "error"s
inline constexpr std::string_view kAudioInitFailed = "audio_init_failed";
inline constexpr std::string_view kSensorInitFailed = "sensor_init_failed";
inline constexpr std::string_view kSensorNotFound = "sensor_not_found";
inline constexpr std::string_view kMicrophoneUnavailable = "microphone_unavailable";
// Its message names the sound.
inline constexpr std::string_view kSoundLoadFailed = "sound_load_failed";
}  // namespace action

// ---- The settings: what each is before anybody chose, and its range ----

// The detector's jolt threshold in sample units: the daemon's until its
// first "config", and the app's until the user moves the slider. The
// panel's slider offers whole steps over the range.
inline constexpr double kDefaultSensitivity = 0.5;
inline constexpr double kSensitivityMin = 0.1;
inline constexpr double kSensitivityMax = 2.0;
inline constexpr double kSensitivityStep = 0.1;
// "default" leaves the daemon's own choice, its first built-in sound.
inline constexpr std::string_view kDefaultSound = "default";
inline constexpr bool kDefaultPaused = false;
// The hit sounds' volume; values outside the range are clamped.
inline constexpr double kDefaultVolume = 1.0;
inline constexpr double kVolumeMin = 0.0;
inline constexpr double kVolumeMax = 1.0;
inline constexpr bool kDefaultDynamics = false;
// Listening is never on unless the user turned it on.
inline constexpr bool kDefaultMicrophone = false;

// ---- The user's own sounds ----

// The kinds of audio file the daemon decodes, by extension, matched in any
// letter case.
inline constexpr std::string_view kAudioExtensions[] = {"wav", "flac", "ogg", "oga", "opus", "mp3"};

// A user sound whose stem is a reserved name (a built-in sound, or
// "default") goes by the stem followed by this, so it never hides a
// built-in one.
inline constexpr std::string_view kClashSuffix = " (mine)";

// Per file: at most 30 s, and at most 16 MB of decoded samples (32-bit, in
// the file's own channels and rate). Lossy codecs pad a little, so the
// length may run over by kLengthSlackSeconds. All the user sounds held at
// once, counted as converted: at most 64 MB.
inline constexpr double kMaxUserSoundSeconds = 30;
inline constexpr double kLengthSlackSeconds = 0.1;
inline constexpr std::size_t kMaxUserSoundBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxLoadedUserBytes = std::size_t{64} << 20;
// The largest file the daemon reads, and so the largest the app adds: 16 MB
// of samples stored as 64-bit floats, the widest kind a WAV holds, and 1 MB
// for its header and tags. Anything larger cannot be a sound within the
// limits.
inline constexpr std::size_t kMaxUserFileBytes = 2 * kMaxUserSoundBytes + (std::size_t{1} << 20);
// The longest sound name, in bytes: a file name's limit.
inline constexpr std::size_t kMaxSoundNameBytes = 255;

// A limit of bytes in whole megabytes, for error texts ("16 MB").
inline std::string Megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Whether `ext` (without the dot) is one of kAudioExtensions, in any case.
constexpr bool IsAudioExtension(std::string_view ext) {
  for (std::string_view e : kAudioExtensions) {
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
// no NUL, not starting with '.', at most kMaxSoundNameBytes.
constexpr bool IsPlainSoundName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxSoundNameBytes && name[0] != '.' &&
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
// name: the stem itself, or the stem and kClashSuffix when it is reserved.
inline std::string SoundNameOfStem(std::string_view stem, const ReservedName& reserved) {
  std::string name(stem);
  if (reserved(stem)) name += kClashSuffix;
  return name;
}

// The other way: the stem the sound name `name` stands for, or nothing when
// it cannot be a user sound (not plain, or a reserved name without the
// suffix).
inline std::optional<std::string> StemOfSoundName(std::string_view name,
                                                  const ReservedName& reserved) {
  if (!IsPlainSoundName(name) || reserved(name)) return {};
  if (name.size() > kClashSuffix.size() &&
      name.substr(name.size() - kClashSuffix.size()) == kClashSuffix) {
    const std::string_view stem = name.substr(0, name.size() - kClashSuffix.size());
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
