#include "app/state/panel_status.h"

#include <QCoreApplication>

namespace panel_status {
namespace {

// The texts keep the panel's translation context. Each fits the status
// row's two lines.
QString text(const Facts& f) {
  if (!f.daemonRunning) return QCoreApplication::translate("ContentView", "Detection stopped");
  if (f.useMicrophone && f.microphoneUnavailable) {
    return QCoreApplication::translate("ContentView", "No microphone could be opened");
  }
  // With no sensor nothing is sensed, paused or not: that is what to say,
  // and where the other way of hearing slaps is.
  if (f.sensorMissing && !f.useMicrophone) {
    return QCoreApplication::translate(
        "ContentView", "No motion sensor found. Turn on Listen with microphone below.");
  }
  // Hits still count without a sound output, so what detection does stays
  // said beside it.
  if (f.soundUnavailable) {
    if (f.paused)
      return QCoreApplication::translate("ContentView", "Paused, and no sound can play");
    if (f.useMicrophone) {
      return f.sensorMissing
                 ? QCoreApplication::translate("ContentView", "Listening, but no sound can play")
                 : QCoreApplication::translate("ContentView",
                                               "Active and listening, but no sound can play");
    }
    return QCoreApplication::translate("ContentView", "Active, but no sound can play");
  }
  if (f.paused) return QCoreApplication::translate("ContentView", "Paused");
  if (f.useMicrophone) {
    return f.sensorMissing
               ? QCoreApplication::translate("ContentView", "Listening through the microphone")
               : QCoreApplication::translate("ContentView",
                                             "Active, also listening through the microphone");
  }
  return QCoreApplication::translate("ContentView", "Active");
}

Tone tone(const Facts& f) {
  if (!f.daemonRunning) return Tone::Stopped;
  if (f.useMicrophone ? f.microphoneUnavailable : f.sensorMissing) return Tone::Warning;
  if (f.paused) return Tone::Paused;
  return f.soundUnavailable ? Tone::Warning : Tone::Active;
}

}  // namespace

Status describe(const Facts& facts) { return {text(facts), tone(facts)}; }

}  // namespace panel_status
