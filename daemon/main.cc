// vorple-core-daemon: sets up the hit sound player and the slap detector,
// then serves JSON-line commands on standard input until "quit" or the end
// of input. Standard output carries event lines only; diagnostics go to
// standard error as dated log lines.
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/standard_fds.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/user_sounds/user_sounds.h"
#include "daemon/internal/ipc/command.h"
#include "daemon/internal/ipc/event.h"
#include "daemon/internal/listen/listener.h"
#include "daemon/internal/listen/slap_profile.h"
#include "daemon/internal/sensor/detector.h"
#include "daemon/internal/system/large_buffers.h"
#include "daemon/io/event_writer.h"
#include "daemon/io/line_reader.h"
#include "daemon/sounds/sounds.h"
#include "protocol/facts.h"

namespace {

// Ends the process at once: sounds still playing stop and hit threads are
// not waited for. Every event line is already written, unbuffered.
[[noreturn]] void exitNow() { std::_Exit(0); }

// The line first: the app must hear of every hit at once, whatever the sound
// output is going through.
void onHit(double amplitude) {
  vorple::io::EmitEvent(vorple::ipc::HitEvent());
  vorple::audio::PlayHitSound(amplitude);
}

// Runs on the listener's thread, once per failed request to listen.
void onMicrophoneUnavailable() { vorple::io::EmitEvent(vorple::ipc::MicrophoneUnavailableEvent()); }
void onMicrophoneAvailable() { vorple::io::EmitEvent(vorple::ipc::MicrophoneAvailableEvent()); }

// Runs on the capture's thread: each step of a calibration, as it happens.
void onCalibration(const vorple::listen::CalibrationReport& report) {
  using Kind = vorple::listen::CalibrationReport::Kind;
  switch (report.kind) {
    case Kind::slapHeard:
      vorple::io::EmitEvent(
          vorple::ipc::MakeEvent(protocol::event::CalibrationSlap, std::to_string(report.slaps)));
      break;
    case Kind::tooQuiet:
      vorple::io::EmitEvent(vorple::ipc::MakeEvent(protocol::event::CalibrationTooQuiet));
      break;
    case Kind::nothingHeard:
      vorple::io::EmitEvent(vorple::ipc::MakeEvent(protocol::event::CalibrationNothingHeard));
      break;
    case Kind::learnt:
      // The last slap is heard too, then what was learnt from all three.
      vorple::io::EmitEvent(
          vorple::ipc::MakeEvent(protocol::event::CalibrationSlap, std::to_string(report.slaps)));
      if (report.profile) {
        vorple::io::EmitEvent(vorple::ipc::MakeEvent(protocol::event::CalibrationLearnt,
                                                     vorple::listen::ProfileText(*report.profile)));
      }
      break;
  }
}

// The profile a "config" carries: none for an empty text, and none, with
// one log line per text, for one that is no profile (an older or damaged
// setting must not stop listening).
std::optional<vorple::listen::SlapProfile> configProfile(const std::string& text) {
  static std::string lastRefused;
  if (text.empty()) return std::nullopt;
  std::optional<vorple::listen::SlapProfile> profile = vorple::listen::ParseProfile(text);
  if (!profile && text != lastRefused) {
    base::Log("slap profile ignored: not a profile");
    lastRefused = text;
  }
  return profile;
}

// Runs on the motion source's thread, after the start-up lines: the
// detector starts that thread only after the sound player was set up.
void onSensorNotFound() { vorple::io::EmitEvent(vorple::ipc::SensorNotFoundEvent()); }

}  // namespace

int main() {
  // Before anything opens a descriptor: a closed standard output or error
  // would otherwise become the next file opened, and event or log lines
  // would be written into it.
  base::OpenClosedStandardFds();

  // The application ignores SIGPIPE for itself, and ignored signals survive
  // exec. The daemon wants the default actions: a closed output pipe or a
  // termination request ends it.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  // Before the player's threads: the user's sounds are the daemon's memory.
  vorple::system::ReturnLargeBuffersOnFree();

  if (!vorple::audio::Init(vorple::SoundsFS()).ok()) {
    vorple::io::EmitEvent(vorple::ipc::AudioInitFailedEvent());
  }
  vorple::audio::StartUserSounds(vorple::audio::UserSoundsFolder(), [](const std::string& name) {
    vorple::io::EmitEvent(vorple::ipc::SoundLoadFailedEvent(name));
  });
  if (!vorple::sensor::Start(protocol::DefaultSensitivity, onHit, onSensorNotFound).ok()) {
    vorple::io::EmitEvent(vorple::ipc::SensorInitFailedEvent());
  }
  // Opens nothing until a "config" asks for the microphone. Never stopped:
  // ending the process closes its stream, and waiting for a sound server
  // that does not answer must not hold up the exit.
  vorple::listen::Start(onHit, onMicrophoneUnavailable, onMicrophoneAvailable, onCalibration);

  vorple::io::LineReader reader(0);
  std::string_view line;
  while (reader.Next(&line) == vorple::io::ReadOutcome::Line) {
    if (line.empty()) continue;
    vorple::ipc::InboundCommand cmd;
    if (!vorple::ipc::DecodeCommand(line, &cmd)) continue;
    if (cmd.Cmd == protocol::cmd::Ping) {
      vorple::io::EmitEvent(vorple::ipc::PongEvent());
    } else if (cmd.Cmd == protocol::cmd::Config) {
      vorple::sensor::UpdateConfig(cmd.Sensitivity, cmd.Paused);
      vorple::audio::SetLevels(cmd.Volume, cmd.Dynamics, cmd.Sensitivity);
      vorple::listen::Configure(cmd.Microphone, cmd.Paused, cmd.Sensitivity,
                                configProfile(cmd.SlapProfile));
      if (!cmd.Sound.empty()) vorple::audio::SelectSound(cmd.Sound);
    } else if (cmd.Cmd == protocol::cmd::Calibrate) {
      vorple::listen::Calibrate(true);
    } else if (cmd.Cmd == protocol::cmd::CancelCalibration) {
      vorple::listen::Calibrate(false);
    } else if (cmd.Cmd == protocol::cmd::Quit) {
      vorple::sensor::Stop();
      exitNow();
    }
  }
  // End of input, a read failure or an over-long line.
  vorple::sensor::Stop();
  exitNow();
}
