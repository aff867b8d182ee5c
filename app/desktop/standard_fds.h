// Keeps the standard descriptors 0, 1 and 2 taken before anything else opens
// a file. A launcher may start us with one of them closed (`1>&-`); the next
// open() would then get that number, and console lines (fd 1) or Qt's
// warnings (fd 2) would be written into whatever file or socket it was.
//
// Call first thing in main(), while the process has one thread.
#ifndef QUIMBLE_APP_DESKTOP_STANDARD_FDS_H_
#define QUIMBLE_APP_DESKTOP_STANDARD_FDS_H_

// Opens /dev/null onto each of fds 0, 1 and 2 that is closed. Descriptors
// that are open are left as they are. Returns false when /dev/null could not
// be opened for one of them (there is nobody to tell then).
bool openDevNullOnClosedStandardFds();

#endif  // QUIMBLE_APP_DESKTOP_STANDARD_FDS_H_
