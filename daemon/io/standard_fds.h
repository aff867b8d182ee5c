// Standard descriptors the daemon may have been started without.
//
// A launcher can start the daemon with standard input, output or error
// closed (`1>&-`). The next descriptor the daemon opens would then take that
// number, and whatever it writes as events or log lines would land in it: in
// the shared-memory ring, say. Filling the gaps with /dev/null first keeps
// descriptors 0, 1 and 2 meaning what they should.
//
// Call it from the main thread before anything else opens a descriptor.
#ifndef QUIMBLE_DAEMON_IO_STANDARD_FDS_H_
#define QUIMBLE_DAEMON_IO_STANDARD_FDS_H_

namespace vorple::io {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed: for
// reading as 0, for writing as 1 and 2. Open descriptors are left alone. When
// /dev/null cannot be opened the gap stays; there is nobody to tell.
void OpenClosedStandardFds();

}  // namespace vorple::io

#endif  // QUIMBLE_DAEMON_IO_STANDARD_FDS_H_
