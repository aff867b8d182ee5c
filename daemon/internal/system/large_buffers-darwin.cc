// macOS's allocator already maps large blocks on their own and gives them
// back on free.
#include "daemon/internal/system/large_buffers.h"

namespace vorple::system {

void ReturnLargeBuffersOnFree() {}

}  // namespace vorple::system
