// quimble_fake_daemon: a stand-in for vorple-core-daemon in the application's
// tests. The build also copies it to fake_bundle/Resources/vorple-core-daemon
// (QUIMBLE_FAKE_RESOURCES_DIR), so IpcClient::setResourcesDirForTesting can
// point the client at it. It is driven by environment variables, which the
// client passes on to the daemon it launches:
//
//   FAKE_DAEMON_RECORD=<file>  Appends one line per happening, each written
//       at once with one write(2):
//         <start>            at start (once SIGTERM is handled), when
//                            launched with no arguments
//         <start argc=N>     the same, when launched with arguments
//         <line as received> every standard-input line, without its LF (a
//                            CR before the LF stays)
//         <eof>              end of standard input
//         <sigterm>          SIGTERM arrived. Before writing it the fake reads
//                            whatever its input already holds, so bytes
//                            written (and an input closed) before the signal
//                            was sent are recorded ahead of it.
//   FAKE_DAEMON_SCRIPT=<file>  Directives run in order on a thread of their
//       own, one per line (blank lines and lines starting with # are skipped):
//         write <text>   writes <text> to standard output in one write(2);
//                        escapes: \n \r \t \\ \xHH (so "write a\nb" writes
//                        "a", LF, "b"; trailing blanks are kept)
//         sleep <ms>     pauses (use it to make the reader see separate chunks)
//         wait_lines <n> waits until n standard-input lines have arrived in all
//         exit <status>  ends the process at once with that status
//   FAKE_DAEMON_LINGER=1  At end of input, waits (up to 30 s) for SIGTERM
//       instead of exiting, so a test can see both the <eof> and the
//       <sigterm> record.
//   FAKE_DAEMON_IGNORE_INPUT=1  Never reads standard input (so the pipe
//       fills up) and runs until SIGTERM or a script's exit.
//
// Like the real daemon it answers the line {"cmd":"ping"} with
// {"type":"event","action":"pong"} and exits with status 0 at end of input.
// Standard error is left alone.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

int recordFd = -1;
int sigtermPipe[2] = {-1, -1};
std::mutex stdoutMutex;
std::mutex linesMutex;
std::condition_variable linesChanged;
long linesSeen = 0;

void writeFully(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void record(const std::string& entry) {
  if (recordFd >= 0) writeFully(recordFd, entry + "\n");
}

void writeStdout(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(stdoutMutex);
  writeFully(STDOUT_FILENO, bytes);
}

void onSigterm(int) {
  char c = 't';
  [[maybe_unused]] ssize_t n = ::write(sigtermPipe[1], &c, 1);
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x':
        if (i + 2 < text.size()) {
          out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        }
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

void runScript(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string op = line.substr(0, space);
    std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (op == "write") {
      writeStdout(unescape(arg));
    } else if (op == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(arg.c_str())));
    } else if (op == "wait_lines") {
      long want = std::atol(arg.c_str());
      std::unique_lock<std::mutex> lock(linesMutex);
      linesChanged.wait(lock, [&] { return linesSeen >= want; });
    } else if (op == "exit") {
      std::_Exit(std::atoi(arg.c_str()));
    }
  }
}

// Handles one complete input line.
void onLine(const std::string& line) {
  record(line);
  if (line == "{\"cmd\":\"ping\"}") writeStdout("{\"type\":\"event\",\"action\":\"pong\"}\n");
  std::lock_guard<std::mutex> lock(linesMutex);
  ++linesSeen;
  linesChanged.notify_all();
}

// Reads what standard input holds; returns false at end of input.
bool readInput(std::string* pending) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      if (!pending->empty()) onLine(*pending);
      pending->clear();
      return false;
    }
    pending->append(buf, static_cast<size_t>(n));
    size_t lf;
    while ((lf = pending->find('\n')) != std::string::npos) {
      onLine(pending->substr(0, lf));
      pending->erase(0, lf + 1);
    }
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (!(flags & O_NONBLOCK)) return true;  // one read per wake-up when blocking
  }
}

[[noreturn]] void terminated(std::string* pending, bool inputOpen) {
  // Take in what the sender wrote (and whether it closed the input) before
  // it signalled, so the record shows the order the sender did things in.
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  if (inputOpen && !readInput(pending)) record("<eof>");
  record("<sigterm>");
  std::_Exit(0);
}

}  // namespace

int main(int argc, char**) {
  if (const char* path = std::getenv("FAKE_DAEMON_RECORD")) {
    recordFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (::pipe(sigtermPipe) != 0) return 1;
  struct sigaction action = {};
  action.sa_handler = onSigterm;
  sigaction(SIGTERM, &action, nullptr);
  // Recorded once SIGTERM is handled, so a test that waits for <start> knows
  // a signal from then on will be recorded.
  record(argc == 1 ? "<start>" : "<start argc=" + std::to_string(argc) + ">");

  if (const char* script = std::getenv("FAKE_DAEMON_SCRIPT")) {
    std::thread(runScript, std::string(script)).detach();
  }
  const char* linger = std::getenv("FAKE_DAEMON_LINGER");
  bool lingerAtEof = linger != nullptr && std::string(linger) == "1";

  const char* ignore = std::getenv("FAKE_DAEMON_IGNORE_INPUT");
  bool ignoreInput = ignore != nullptr && std::string(ignore) == "1";

  std::string pending;
  bool inputOpen = !ignoreInput;
  for (;;) {
    pollfd fds[2] = {{sigtermPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int n = ::poll(fds, inputOpen ? 2 : 1, inputOpen || ignoreInput ? -1 : 30000);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // lingered long enough
    if (fds[0].revents & POLLIN) {
      if (ignoreInput) {
        record("<sigterm>");
        std::_Exit(0);
      }
      terminated(&pending, inputOpen);
    }
    if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!readInput(&pending)) {
        record("<eof>");
        if (!lingerAtEof) return 0;
        inputOpen = false;
      }
    }
  }
}
