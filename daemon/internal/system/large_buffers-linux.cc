// glibc raises its threshold for mapping a block on its own each time such
// a block is freed, up to 32 MB, so after the first sound the next ones came
// from the heap, and the heap kept the holes freed between the sounds held:
// six sounds of 10.6 MB left the daemon at 121 MB. A fixed threshold keeps
// every block of 256 KiB or more mapped alone and unmapped on free.
#include <malloc.h>

#include "daemon/internal/system/large_buffers.h"

namespace vorple::system {

void ReturnLargeBuffersOnFree() { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

}  // namespace vorple::system
