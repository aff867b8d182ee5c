// Console lines of the application.
//
// Every failure and notable event in the application is reported as one plain
// line on the process's standard output; nothing is shown to the user. Each
// line is written with a single write(2) followed by nothing else, so lines
// logged from different threads never interleave and need no flush.
//
// Any thread may call consoleLog (the daemon client logs undecodable output
// lines from its reader thread).
#ifndef QUIMBLE_APP_DESKTOP_CONSOLE_H_
#define QUIMBLE_APP_DESKTOP_CONSOLE_H_

#include <QString>
#include <functional>

// Writes `line` and a line feed to standard output, encoded as UTF-8. Write
// errors (a closed standard output) are ignored.
void consoleLog(const QString& line);

// Test hook: while set, every line is also handed to `sink` (on the thread
// that logs it) after it was written. Pass an empty function to remove it.
void setConsoleSinkForTesting(std::function<void(const QString&)> sink);

#endif  // QUIMBLE_APP_DESKTOP_CONSOLE_H_
