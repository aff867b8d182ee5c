// Standard descriptors a program may have been started without.
//
// A launcher can start a program with standard input, output or error closed
// (`1>&-`). The next descriptor the program opens would then take that
// number, and whatever it writes as output or log lines would land in it: in
// the daemon's shared-memory ring, or in a socket of the app's. Filling the
// gaps with /dev/null first keeps descriptors 0, 1 and 2 meaning what they
// should.
//
// Call it first thing in main(), while the process has one thread and
// before anything else opens a descriptor.
#ifndef QUIMBLE_BASE_STANDARD_FDS_H_
#define QUIMBLE_BASE_STANDARD_FDS_H_

namespace base {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed: for
// reading as 0, for writing as 1 and 2. Open descriptors are left alone.
// When /dev/null cannot be opened for one, that one stays closed and the
// others are still seen to; there is nobody to tell.
void OpenClosedStandardFds();

}  // namespace base

#endif  // QUIMBLE_BASE_STANDARD_FDS_H_
