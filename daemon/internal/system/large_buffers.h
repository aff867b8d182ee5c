// Large buffers given back on free: the user's sounds are tens of
// megabytes, decoded and converted through buffers that live a moment, and
// the memory the daemon keeps must be what the sounds hold, not what the
// allocator kept of those moments.
//
// Call once, on the main thread, before any other thread starts.
#ifndef QUIMBLE_DAEMON_INTERNAL_SYSTEM_LARGE_BUFFERS_H_
#define QUIMBLE_DAEMON_INTERNAL_SYSTEM_LARGE_BUFFERS_H_

namespace vorple::system {

// Makes the allocator map every large block on its own and unmap it when it
// is freed, so no freed buffer stays resident between the sounds kept.
void ReturnLargeBuffersOnFree();

}  // namespace vorple::system

#endif  // QUIMBLE_DAEMON_INTERNAL_SYSTEM_LARGE_BUFFERS_H_
