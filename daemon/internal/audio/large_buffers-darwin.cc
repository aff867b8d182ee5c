// macOS's allocator already maps large blocks on their own and gives them
// back on free.
#include "daemon/internal/audio/large_buffers.h"

namespace vorple::audio {

void ReturnLargeBuffersOnFree() {}

}  // namespace vorple::audio
