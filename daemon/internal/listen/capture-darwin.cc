// macOS has no capture stream yet: listening reports the microphone as
// unavailable, and the accelerometer remains the only source of slaps.
#include "daemon/internal/listen/capture.h"

namespace vorple::listen {

base::Status OpenCapture(FramesFn, FramesFn, std::function<void()>, bool* withReference) {
  *withReference = false;
  return base::Status::Error(base::Code::Unavailable, "no microphone capture on this platform");
}

void CloseCapture() {}

}  // namespace vorple::listen
