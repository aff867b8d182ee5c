/*
 * Speaks sway's IPC over blocking Unix sockets and uses it to put the panel where the app wants
 * it. SwayIpc keeps two connections: one carries a request and its reply at a time, the other only
 * brings window events, so an event never lands in the middle of a reply. SwayPlacer stores a
 * position in place(), waits for the event that says its window is mapped, then sends the move as
 * a command. The subscription must therefore stand before the window maps.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "app/shell/sway_ipc.h"
#include "app/shell/wayland_placers.h"

namespace platform {
namespace {

constexpr char Magic[] = {'i', '3', '-', 'i', 'p', 'c'};
// The magic's 6 bytes, then 4 for the length and 4 for the type: 14 in all.
constexpr int HeaderSize = sizeof Magic + 8;
// Outside the range of the Message values, so an event cannot pass for a reply to a request.
constexpr uint32_t WindowEventType = 0x80000003;
// The app id the windows carry (the desktop entry's name).
constexpr char AppId[] = "io.github.quimble.Quimble";

// Returns a connected descriptor that the caller must close, or -1.
int connectUnix(const QByteArray& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // One byte is kept for the terminating NUL that the copy below includes: with a 108-byte
  // sun_path, 107 bytes is the longest path that passes.
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.constData(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes all of `data`, or fails.
bool writeAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end the
    // app. A short send goes round the loop again from `done`.
    const ssize_t n = ::send(fd, data.constData() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Reads exactly `size` bytes, each within `timeoutMs` of the last.
bool readExactly(int fd, char* out, qsizetype size, int timeoutMs) {
  qsizetype done = 0;
  while (done < size) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the timeout. It starts afresh after each piece that arrives, so it bounds the
    // silence and not the whole read.
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd, out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before all the bytes came. A `size` of 0 never gets here and
    // succeeds.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The integers are copied as they lie in memory, which gives the host byte order the protocol
// wants. The 10-byte payload ["window"] makes a message of 6 + 4 + 4 + 10 = 24 bytes.
QByteArray message(uint32_t type, const QByteArray& payload) {
  QByteArray out(Magic, sizeof Magic);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  return out + payload;
}

// The most a reply may be: a whole tree of a busy desktop fits well within.
constexpr uint32_t MaxPayload = 16 * 1024 * 1024;

}  // namespace

SwayIpc::SwayIpc(const QString& path, int fd, int timeoutMs)
    : path_(path), fd_(fd), timeoutMs_(timeoutMs) {}

SwayIpc::~SwayIpc() {
  // The notifier goes before the descriptor it watches is closed.
  notifier_.reset();
  if (events_ >= 0) ::close(events_);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<SwayIpc> SwayIpc::connectTo(const QString& path, int timeoutMs) {
  const QByteArray local = path.toLocal8Bit();
  struct stat info = {};
  // The compositor's socket is the user's own; lstat, so a link to someone
  // else's does not pass.
  if (local.isEmpty() || ::lstat(local.constData(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
      info.st_uid != ::getuid()) {
    return nullptr;
  }
  const int fd = connectUnix(local);
  if (fd < 0) return nullptr;
  // From here `ipc` owns the descriptor, so the failed version check below closes it by destroying
  // the object.
  std::unique_ptr<SwayIpc> ipc(new SwayIpc(path, fd, timeoutMs));
  const std::optional<QJsonDocument> version = ipc->request(GetVersion);
  if (!version || !version->object().contains(QLatin1String("major"))) return nullptr;
  return ipc;
}

// Blocks the caller until the reply is in or a step fails. Each step runs only if the one before
// succeeded, and one failure ends the connection for good: later calls return empty at once.
std::optional<QJsonDocument> SwayIpc::request(Message type, const QByteArray& payload) {
  if (fd_ < 0) return std::nullopt;
  char header[HeaderSize];
  uint32_t length = 0;
  uint32_t replyType = 0;
  QByteArray body;
  bool ok =
      writeAll(fd_, message(type, payload)) && readExactly(fd_, header, HeaderSize, timeoutMs_);
  if (ok) {
    std::memcpy(&length, header + sizeof Magic, 4);
    std::memcpy(&replyType, header + sizeof Magic + 4, 4);
    // The length is checked before the body is sized by it, so a garbled header cannot ask for up
    // to 4 GB.
    ok = std::memcmp(header, Magic, sizeof Magic) == 0 && replyType == type && length <= MaxPayload;
  }
  if (ok) {
    body.resize(length);
    ok = readExactly(fd_, body.data(), length, timeoutMs_);
  }
  QJsonParseError error;
  QJsonDocument document;
  if (ok) {
    document = QJsonDocument::fromJson(body, &error);
    ok = error.error == QJsonParseError::NoError;
  }
  if (!ok) {
    // Out of step with the peer: nothing more it says can be trusted.
    ::close(fd_);
    // Keeps the destructor from closing the same descriptor again.
    fd_ = -1;
    return std::nullopt;
  }
  return document;
}

bool SwayIpc::watchWindows() {
  // Already subscribed: callers may call this before each use.
  if (events_ >= 0) return true;
  const int fd = connectUnix(path_.toLocal8Bit());
  if (fd < 0) return false;
  char header[HeaderSize];
  uint32_t length = 0;
  QByteArray body;
  bool ok = writeAll(fd, message(Subscribe, QByteArrayLiteral("[\"window\"]"))) &&
            readExactly(fd, header, HeaderSize, timeoutMs_);
  if (ok) {
    std::memcpy(&length, header + sizeof Magic, 4);
    ok = std::memcmp(header, Magic, sizeof Magic) == 0 && length <= MaxPayload;
  }
  if (ok) {
    body.resize(length);
    // A body that is not JSON yields an empty object, whose missing `success` reads as false.
    ok = readExactly(fd, body.data(), length, timeoutMs_) &&
         QJsonDocument::fromJson(body).object().value(QLatin1String("success")).toBool();
  }
  if (!ok) {
    ::close(fd);
    return false;
  }
  // Stored only once sway has agreed; until then events_ stays -1 and a later call can try again.
  events_ = fd;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SwayIpc::readEvents);
  return true;
}

// Takes one chunk per activation. The notifier fires again while bytes are left, so a flood of
// events does not hold up the event loop.
void SwayIpc::readEvents() {
  char chunk[4096];
  // MSG_DONTWAIT, since a wake-up with nothing to read must not block the main thread; EAGAIN then
  // leaves the buffer as it was.
  const ssize_t n = ::recv(events_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    // sway went; so do its events.
    notifier_.reset();
    ::close(events_);
    events_ = -1;
    return;
  }
  if (n > 0) eventBuffer_.append(chunk, n);
  // A chunk can end anywhere. With messages of 1514 bytes, a first read of 4096 yields two (3028
  // bytes) and leaves 1068 of the third for the next activation.
  while (eventBuffer_.size() >= HeaderSize) {
    uint32_t length = 0;
    uint32_t type = 0;
    std::memcpy(&length, eventBuffer_.constData() + sizeof Magic, 4);
    std::memcpy(&type, eventBuffer_.constData() + sizeof Magic + 4, 4);
    if (std::memcmp(eventBuffer_.constData(), Magic, sizeof Magic) != 0 || length > MaxPayload) {
      notifier_.reset();
      ::close(events_);
      events_ = -1;
      eventBuffer_.clear();
      return;
    }
    if (eventBuffer_.size() < HeaderSize + static_cast<qsizetype>(length)) break;
    const QByteArray body = eventBuffer_.mid(HeaderSize, length);
    // Taken out before the signal is emitted, so the buffer starts at a message boundary while
    // slots run.
    eventBuffer_.remove(0, HeaderSize + length);
    if (type == WindowEventType) {
      const QJsonDocument document = QJsonDocument::fromJson(body);
      if (document.isObject()) emit windowEvent(document.object());
    }
  }
}

namespace {

// sway floats the panel (a window of fixed size) and centres it; once it
// has mapped the window, a command moves it where the app wants it.
class SwayPlacer : public PanelPlacer {
 public:
  // The connection ends with the SwayIpc, which this object owns, so the captured `this` outlives
  // it.
  explicit SwayPlacer(std::unique_ptr<SwayIpc> ipc) : ipc_(std::move(ipc)) {
    QObject::connect(ipc_.get(), &SwayIpc::windowEvent, ipc_.get(),
                     [this](const QJsonObject& event) { windowEvent(event); });
  }

  QRect availableArea(const QScreen& screen) const override {
    // A visible workspace's rectangle is its output less the bars' zones.
    const QRect whole = screen.geometry();
    // The reply covers all outputs; the first visible workspace lying inside this screen is taken.
    // A 1920x1080 screen with a 28-pixel bar on top gives 0,28 1920x1052.
    if (const std::optional<QJsonDocument> workspaces = ipc_->request(SwayIpc::GetWorkspaces)) {
      for (const QJsonValue& value : workspaces->array()) {
        const QJsonObject workspace = value.toObject();
        if (!workspace.value(QLatin1String("visible")).toBool()) continue;
        const QJsonObject r = workspace.value(QLatin1String("rect")).toObject();
        const QRect rect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                         r.value(QLatin1String("width")).toInt(),
                         r.value(QLatin1String("height")).toInt());
        // Missing numbers read as 0, and a rectangle without width or height is not valid, so such
        // an entry is passed over.
        if (rect.isValid() && whole.contains(rect)) return rect;
      }
    }
    return PanelPlacer::availableArea(screen);
  }

  void place(QWidget&, QPoint topLeft) override {
    // Without events the position would never be used, so none is kept.
    if (!ipc_->watchWindows()) return;
    pending_ = topLeft;
  }

 private:
  void windowEvent(const QJsonObject& event) {
    if (!pending_ || event.value(QLatin1String("change")).toString() != QLatin1String("new")) {
      return;
    }
    const QJsonObject container = event.value(QLatin1String("container")).toObject();
    // Both must match: the process may have other windows, and another process may carry the same
    // app id.
    if (container.value(QLatin1String("pid")).toInt() != static_cast<int>(::getpid()) ||
        container.value(QLatin1String("app_id")).toString() != QLatin1String(AppId)) {
      return;
    }
    const QPoint at = *pending_;
    // One place() moves one window; later ones stay where sway puts them until place() is called
    // again.
    pending_.reset();
    const qint64 id = container.value(QLatin1String("id")).toInteger();
    // Goes out on the request connection, so waiting for its reply inside an event handler does
    // not disturb the event stream.
    ipc_->request(SwayIpc::RunCommand,
                  QStringLiteral("[con_id=%1] floating enable, move absolute position %2 %3")
                      .arg(id)
                      .arg(at.x())
                      .arg(at.y())
                      .toUtf8());
  }

  std::unique_ptr<SwayIpc> ipc_;
  std::optional<QPoint> pending_;
};

}  // namespace

// Null when SWAYSOCK is unset or empty, or when nothing acceptable answers there.
std::unique_ptr<PanelPlacer> createSwayPlacer() {
  const QString path = qEnvironmentVariable("SWAYSOCK");
  if (path.isEmpty()) return nullptr;
  std::unique_ptr<SwayIpc> ipc = SwayIpc::connectTo(path);
  if (!ipc) return nullptr;
  // Before any window maps: its "new" event is the moment to move it.
  ipc->watchWindows();
  // A subscription that failed is not fatal: place() tries again.
  return std::make_unique<SwayPlacer>(std::move(ipc));
}

}  // namespace platform
