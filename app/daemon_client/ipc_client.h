// IpcClient: the application's link to vorple-core-daemon.
//
// The client finds the daemon in the application bundle's resources folder,
// or in an installed tree's libexec/quimble folder (daemon_location.h),
// launches it with no arguments and with its standard input and output on two
// pipes that the client owns (standard error, environment and working
// directory are inherited), writes commands as JSON lines and hands each
// decoded event line to onEventReceived on the main thread.
//
// Threads:
//  - create(), start(), send(), stop(), isRunning() and onEventReceived are
//    main-thread only.
//  - A reader thread, started by the first start() that finds the daemon,
//    reads the daemon's output, cuts it into lines (processOutput) and posts
//    one task per decoded event to the main thread's event queue, so events
//    arrive in the order the daemon wrote them. The reader holds the client
//    weakly; each posted task holds it strongly until it has run. The reader
//    logs one console line for each line that does not decode.
//
// Failures are never returned: each is logged as one console line and the
// operation is dropped.
//
// A daemon that exits without stop() (killed, crashed) is noticed: the client
// clears isRunning, tells onRunningChanged, and starts it again on new pipes
// after a backoff (RestartBackoff: 1 s, 2 s, 4 s, at most three restarts a
// minute), then tells onRunningChanged again so the owner can send its
// settings anew. stop(), and the application quitting, end that for good.
//
// Destroying the client releases its handles and does nothing else: it does
// not tell the daemon to quit, so the owner calls stop() first. When the
// application exits without stop(), the daemon's standard input reaches end
// of file and the daemon ends by itself.
#ifndef QUIMBLE_APP_DAEMON_CLIENT_IPC_CLIENT_H_
#define QUIMBLE_APP_DAEMON_CLIENT_IPC_CLIENT_H_

#include <QString>
#include <functional>
#include <memory>
#include <string_view>

#include "app/daemon_client/daemon_process.h"
#include "app/daemon_client/restart_backoff.h"
#include "app/wire/inbound_event.h"
#include "app/wire/line_cutter.h"
#include "app/wire/outbound_command.h"

class IpcClient : public std::enable_shared_from_this<IpcClient> {
 public:
  // Creates the two pipes and nothing else; no process exists yet. Also makes
  // the process ignore SIGPIPE, so a write to a daemon that has gone reports
  // an error instead of ending the application. Needs a QCoreApplication.
  static std::shared_ptr<IpcClient> create();

  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;
  ~IpcClient();

  // Called on the main thread with each event, read at delivery time: a
  // callback replaced later takes effect for events not yet delivered; while
  // it is unset, events are dropped.
  std::function<void(const InboundEvent&)> onEventReceived;

  // Called on the main thread when a daemon that was running exits without
  // stop() (false) and when a restart has launched a new one (true).
  std::function<void(bool running)> onRunningChanged;

  // Finds and launches the daemon and starts reading its output. Does nothing
  // while isRunning(). Logs "Failed to find vorple-core-daemon in application
  // bundle. Check Build Phases." when the daemon is not there, and one line
  // for a launch that worked or failed.
  void start();

  // Writes the command as one JSON line to the daemon's standard input and
  // returns once the whole line is in the pipe. Works the same whether or not
  // the daemon runs. A failed write logs "Failed to write to stdin: " and the
  // reason, and drops the command; it never blocks for long (it gives up once
  // the pipe has accepted nothing for WriteStallLimit) and never ends the
  // application. A command that cannot be encoded is dropped silently.
  void send(const OutboundCommand& command);

  // If running: writes the "quit" line, closes the daemon's standard input,
  // sends SIGTERM without waiting, and clears isRunning. Otherwise nothing.
  void stop();

  // Set by a successful launch, cleared by stop() and when the daemon exits.
  bool isRunning() const { return isRunning_; }

  // The daemon's process id while it runs, else -1.
  pid_t daemonPid() const;

  // Where start() looks for vorple-core-daemon: by default the bundle's
  // Resources folder or the installed libexec/quimble folder, seen from the
  // executable's own (daemon_location.h). Tests point it elsewhere; an empty
  // string restores the default. Main thread only.
  static void setResourcesDirForTesting(const QString& dir);

  // How long send() waits for a full pipe to take more bytes.
  static constexpr int WriteStallLimitMs = 1500;

 private:
  IpcClient();

  // The output handler: runs on a reader thread for each non-empty chunk,
  // with that reader's own line buffer.
  void processOutput(LineCutter& buffer, std::string_view chunk);
  void deliver(InboundEvent event);  // reader thread: posts to the main thread

  // Main thread: the daemon of launch number `launch` exited.
  void onDaemonExited(int launch);
  void scheduleRestart();
  void restart();

  std::shared_ptr<DaemonProcess> process_;
  Pipe stdinPipe_;
  Pipe stdoutPipe_;
  bool isRunning_ = false;
  bool readerInstalled_ = false;
  // Counts successful launches, so a late exit notice of an earlier daemon
  // is told apart from the current one's.
  int launches_ = 0;
  int64_t startedAtMs_ = 0;
  bool stopped_ = false;  // stop() ran, or the application is quitting
  bool restartPending_ = false;
  RestartBackoff backoff_;
};

#endif  // QUIMBLE_APP_DAEMON_CLIENT_IPC_CLIENT_H_
