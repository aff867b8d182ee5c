// The platform's capture streams: the default audio input as 16 kHz mono
// signed 16-bit samples in fragments of 10 ms or less, and, in the same
// form, the reference: what the default output plays, read from its
// monitor, so the listener can tell the machine's own sound from a slap.
// The input is never a monitor. While they are open the sound server lists
// both (and desktops show the microphone in use); once CloseCapture
// returns no stream and no connection is left.
//
// Samples are handed to the callbacks and never kept, written or logged.
//
// Each platform has its own file (capture-linux.cc, PulseAudio, on Linux;
// capture-darwin.cc on macOS), chosen by the build.
//
// Threads: OpenCapture and CloseCapture are called from one thread (the
// listener's). `frames` and `lost` run on the capture's own thread; they
// must not call OpenCapture or CloseCapture. `frames` and `reference` run
// on the same thread, never at once.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_CAPTURE_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_CAPTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/status.h"

namespace vorple::listen {

using FramesFn = std::function<void(const int16_t* samples, size_t n)>;

// Opens the stream on the default input and, when there is an output, the
// reference on its monitor, and returns once they run; *withReference
// says whether the reference does. The reference then follows the default
// output where the platform can tell (its samples may stop for a moment
// as it moves, or for good when no output is left); its end is no loss. Unavailable when there is
// no sound server, no input (or only monitors), or it refuses the stream; nothing is left open
// then. `lost` runs once if a stream or the server goes away later.
base::Status OpenCapture(FramesFn frames, FramesFn reference, std::function<void()> lost,
                         bool* withReference);

// Closes the stream and the connection, after the last callback returned.
// Harmless when nothing is open.
void CloseCapture();

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_CAPTURE_H_
