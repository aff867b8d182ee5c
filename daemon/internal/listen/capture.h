// The platform's capture stream: the default audio input as 16 kHz mono
// signed 16-bit samples in fragments of 10 ms or less. While it is open the
// sound server lists it (and desktops show the microphone in use); once
// CloseCapture returns no stream and no connection is left.
//
// Samples are handed to the callback and never kept, written or logged.
//
// Each platform has its own file (capture-pulse.cc on Linux,
// capture-darwin.cc on macOS), chosen by the build.
//
// Threads: OpenCapture and CloseCapture are called from one thread (the
// listener's). `frames` and `lost` run on the capture's own thread; they
// must not call OpenCapture or CloseCapture.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_CAPTURE_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_CAPTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/status.h"

namespace vorple::listen {

using FramesFn = std::function<void(const int16_t* samples, size_t n)>;

// Opens the stream on the default input and returns once it runs.
// Unavailable when there is no sound server, no input, or it refuses the
// stream; nothing is left open then. `lost` runs once if the stream or the
// server goes away later.
base::Status OpenCapture(FramesFn frames, std::function<void()> lost);

// Closes the stream and the connection, after the last callback returned.
// Harmless when nothing is open.
void CloseCapture();

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_CAPTURE_H_
