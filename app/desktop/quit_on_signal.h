// Ends the application's event loop cleanly on SIGTERM or SIGINT, the same
// way the panel's "Quit" does: the loop returns, the process exits, and the
// daemon sees the end of its input and shuts down on its own.
//
// The signal handler only writes one byte to a pipe; a QSocketNotifier on
// the main thread reads it and asks the application to quit. Call once, from
// the main thread, after the QCoreApplication exists.
#ifndef QUIMBLE_APP_DESKTOP_QUIT_ON_SIGNAL_H_
#define QUIMBLE_APP_DESKTOP_QUIT_ON_SIGNAL_H_

// Returns false (and changes nothing) if the pipe could not be made.
bool quitOnTerminationSignals();

#endif  // QUIMBLE_APP_DESKTOP_QUIT_ON_SIGNAL_H_
