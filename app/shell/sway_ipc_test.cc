// sway's IPC as the app uses it, against a stand-in for sway on a socket of
// the test's own: which sockets the app talks to at all, the panel moved
// once sway has mapped it (and no other window, nor twice), and the area the
// bars leave free.
#include "app/shell/sway_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell/wayland_placers.h"
#include "app/testing/app_test_support.h"

using testing_support::spinEventLoop;
using testing_support::waitUntil;

namespace {

// Answers as sway does (or, by its mode, not at all, or out of step), on
// threads of its own: the app waits for its replies on the main thread.
class FakeSway {
 public:
  // Silent reads requests and never replies; WrongMagic replies with the last byte of the magic
  // changed.
  enum class Mode { Answers, Silent, WrongMagic };

  // The socket is listening when the constructor returns, so a client may connect straight away.
  FakeSway(const QString& path, Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray local = path.toLocal8Bit();
    std::memcpy(address.sun_path, local.constData(), local.size() + 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
      qFatal("fake sway: cannot listen on %s", local.constData());
    }
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Descriptors stay open until the destructor, so a number in subscribed_ cannot come to
        // mean another connection.
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~FakeSway() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown makes accept4 fail and the acceptor return. After the join nothing adds to
    // connections_ or threads_.
    acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& t : threads_) t.join();
    for (int fd : connections_) ::close(fd);
  }

  // Sends a window event to the connections that subscribed.
  void sendWindowEvent(const QByteArray& json) {
    // serve() replies under the same lock, so an event and a reply cannot mix their bytes on one
    // socket.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : subscribed_) send(fd, 0x80000003, json);
  }
  // Tests wait on this before sending events, since an event sent earlier would reach nobody.
  int subscribers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(subscribed_.size());
  }
  // A copy taken under the lock, as serve() appends from its own thread.
  QStringList commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  void setWorkspaces(const QByteArray& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    workspaces_ = json;
  }

 private:
  // Called with mutex_ held. Both spellings of the magic are 6 bytes, so the wrong one upsets only
  // the comparison and not the framing.
  void send(int fd, uint32_t type, const QByteArray& payload) {
    QByteArray out(mode_ == Mode::WrongMagic ? "i3-ipX" : "i3-ipc");
    const uint32_t length = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    (void)::send(fd, out.constData(), out.size(), MSG_NOSIGNAL);
  }
  // False once the client closes or the destructor shuts the socket down, which ends serve().
  bool readExactly(int fd, char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::recv(fd, out + done, size - done, 0);
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }
  // One thread per connection: reads a request whole, then answers it by its type, echoing that
  // type in the reply as SwayIpc::request() demands.
  void serve(int fd) {
    for (;;) {
      // 6 bytes of magic, then the length at offset 6 and the type at offset 10.
      char header[14];
      if (!readExactly(fd, header, sizeof header)) return;
      uint32_t length = 0;
      uint32_t type = 0;
      std::memcpy(&length, header + 6, 4);
      std::memcpy(&type, header + 10, 4);
      QByteArray payload(length, '\0');
      if (!readExactly(fd, payload.data(), length)) return;
      // The request has been read, so the client's write succeeds and it is the wait for a header
      // that runs out.
      if (mode_ == Mode::Silent) continue;
      // Taken only after the blocking reads, so an idle connection does not keep the tests from
      // the shared lists.
      std::lock_guard<std::mutex> lock(mutex_);
      switch (type) {
        case 0:
          // Recorded before the reply goes out, so a command the client has an answer to is
          // already in the list.
          commands_ << QString::fromUtf8(payload);
          send(fd, type, R"([{"success":true}])");
          break;
        case 1:
          send(fd, type, workspaces_);
          break;
        case 2:
          send(fd, type, R"({"success":true})");
          // The reply is sent and the descriptor listed under one lock, so no event can overtake
          // the reply.
          subscribed_.push_back(fd);
          break;
        case 7:
          // connectTo() only looks for `major`; without it the peer is refused.
          send(fd, type, R"({"major":1,"minor":7,"patch":1,"human_readable":"1.7"})");
          break;
        default:
          send(fd, type, R"({"success":false})");
      }
    }
  }

  Mode mode_;
  int listener_ = -1;
  std::thread acceptor_;
  // Guards the lists and workspaces_ below, which the test's thread and the serving threads share.
  // mode_ is set once, before any thread starts.
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::vector<int> subscribed_;
  QStringList commands_;
  // With no workspace to match, availableArea() falls back to the base class until a test sets
  // some.
  QByteArray workspaces_ = "[]";
};

// Holds just the fields SwayPlacer reads: the change, and the container's id, pid and app_id.
QByteArray windowEvent(const char* change, qint64 id, qint64 pid, const char* appId) {
  return QStringLiteral(R"({"change":"%1","container":{"id":%2,"pid":%3,"app_id":"%4"}})")
      .arg(QLatin1String(change))
      .arg(id)
      .arg(pid)
      .arg(QLatin1String(appId))
      .toUtf8();
}

}  // namespace

// A test that needs a peer makes its own in a temporary directory. What they share is the SWAYSOCK
// variable, which each unsets again once the placer is made.
class SwayIpcTest : public QObject {
  Q_OBJECT

 private slots:
  void talksOnlyToAUserSocketThatAnswers_data();
  void talksOnlyToAUserSocketThatAnswers();
  void movesThePanelOnceSwayMappedIt();
  void availableAreaIsTheVisibleWorkspace();
  void noSocketNoPlacer();
};

// Each row puts something else at the path and says whether connectTo() should return a client;
// only the answering socket should.
void SwayIpcTest::talksOnlyToAUserSocketThatAnswers_data() {
  QTest::addColumn<QString>("peer");  // what lies at the path the app is given
  QTest::addColumn<bool>("talks");
  QTest::newRow("sway") << "answers" << true;
  // Connecting works here; it is the version request that times out.
  QTest::newRow("a socket that never answers") << "silent" << false;
  QTest::newRow("a peer out of step") << "wrong magic" << false;
  QTest::newRow("nothing there") << "nothing" << false;
  QTest::newRow("a plain file") << "file" << false;
  // A sway that answers stands behind the link, so only the check of the path itself can refuse
  // it.
  QTest::newRow("a link to sway's socket") << "link" << false;
}

void SwayIpcTest::talksOnlyToAUserSocketThatAnswers() {
  QFETCH(QString, peer);
  QFETCH(bool, talks);
  QTemporaryDir dir;
  const QString socket = dir.filePath(QStringLiteral("sway.sock"));
  QString path = socket;
  std::unique_ptr<FakeSway> sway;
  if (peer == QLatin1String("answers") || peer == QLatin1String("link")) {
    sway = std::make_unique<FakeSway>(socket, FakeSway::Mode::Answers);
  } else if (peer == QLatin1String("silent")) {
    sway = std::make_unique<FakeSway>(socket, FakeSway::Mode::Silent);
  } else if (peer == QLatin1String("wrong magic")) {
    sway = std::make_unique<FakeSway>(socket, FakeSway::Mode::WrongMagic);
  } else if (peer == QLatin1String("file")) {
    // Opening for writing creates an empty file, which exists and is the user's own but is no
    // socket.
    QFile file(socket);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  if (peer == QLatin1String("link")) {
    path = dir.filePath(QStringLiteral("link.sock"));
    QVERIFY(QFile::link(socket, path));
  }
  // The 200 ms keep the silent row short. No event loop is needed, as the peer answers on its own
  // threads.
  const std::unique_ptr<platform::SwayIpc> ipc = platform::SwayIpc::connectTo(path, 200);
  QCOMPARE(ipc != nullptr, talks);
}

void SwayIpcTest::movesThePanelOnceSwayMappedIt() {
  QTemporaryDir dir;
  const QString socket = dir.filePath(QStringLiteral("sway.sock"));
  FakeSway sway(socket, FakeSway::Mode::Answers);
  qputenv("SWAYSOCK", socket.toLocal8Bit());
  // The variable is read during this call only, so it can be unset right after.
  std::unique_ptr<platform::PanelPlacer> placer = platform::createSwayPlacer();
  qunsetenv("SWAYSOCK");
  QVERIFY(placer != nullptr);
  // The client can have its success reply before the fake has listed the connection, so the placer
  // being there is not enough.
  QVERIFY(waitUntil([&] { return sway.subscribers() == 1; }));

  QWidget panel;
  // The widget is never shown: the mapping is played by the events below, and the placer keeps
  // only the point.
  placer->place(panel, QPoint(774, 28));
  const qint64 us = ::getpid();
  // Not ours: another app's window, another window of this process, a
  // change other than mapping.
  sway.sendWindowEvent(windowEvent("new", 7, us + 1, "io.github.quimble.Quimble"));
  // Each of these events misses in one respect only, so each condition is tested by itself: here
  // the pid and the change fit and the app id does not.
  sway.sendWindowEvent(windowEvent("new", 8, us, "org.example.Other"));
  sway.sendWindowEvent(windowEvent("focus", 9, us, "io.github.quimble.Quimble"));
  // The one that fits all conditions. Events arrive in order, so once its command is there the
  // three before it have been handled, and a single command shows they were passed over.
  sway.sendWindowEvent(windowEvent("new", 42, us, "io.github.quimble.Quimble"));
  QVERIFY(waitUntil([&] { return !sway.commands().isEmpty(); }));
  QCOMPARE(
      sway.commands(),
      QStringList{QStringLiteral("[con_id=42] floating enable, move absolute position 774 28")});

  // Once moved, a window that maps later is where sway puts it.
  sway.sendWindowEvent(windowEvent("new", 43, us, "io.github.quimble.Quimble"));
  // There is nothing to wait for when nothing should happen, so the loop runs long enough for the
  // event to be read and ignored.
  spinEventLoop(200);
  QCOMPARE(sway.commands().size(), 1);
  // A second call arms the placer again, for one more window.
  placer->place(panel, QPoint(10, 40));
  sway.sendWindowEvent(windowEvent("new", 44, us, "io.github.quimble.Quimble"));
  QVERIFY(waitUntil([&] { return sway.commands().size() == 2; }));
  QCOMPARE(sway.commands().last(),
           QStringLiteral("[con_id=44] floating enable, move absolute position 10 40"));
}

void SwayIpcTest::availableAreaIsTheVisibleWorkspace() {
  QTemporaryDir dir;
  const QString socket = dir.filePath(QStringLiteral("sway.sock"));
  FakeSway sway(socket, FakeSway::Mode::Answers);
  qputenv("SWAYSOCK", socket.toLocal8Bit());
  std::unique_ptr<platform::PanelPlacer> placer = platform::createSwayPlacer();
  qunsetenv("SWAYSOCK");
  QVERIFY(placer != nullptr);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect whole = screen->geometry();
  // Only the top edge moves, as under a bar of 28 pixels: 1920x1080 at 0,0 becomes 1920x1052 at
  // 0,28.
  const QRect free = whole.adjusted(0, 28, 0, 0);
  auto workspace = [](bool visible, QRect r) {
    return QStringLiteral(
               R"({"name":"1","visible":%1,"rect":{"x":%2,"y":%3,"width":%4,"height":%5}})")
        .arg(visible ? QLatin1String("true") : QLatin1String("false"))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
  };
  // The hidden one, and one on another output, are not this screen's.
  const QRect elsewhere(whole.right() + 1, 0, 640, 480);
  // The order matters, since the first match wins. The hidden workspace would be taken if
  // visibility were ignored, and the one starting just past the right edge if its position were;
  // the right one comes last.
  sway.setWorkspaces(QStringLiteral("[%1,%2,%3]")
                         .arg(workspace(false, whole.adjusted(0, 0, 0, -40)),
                              workspace(true, elsewhere), workspace(true, free))
                         .toUtf8());
  QCOMPARE(placer->availableArea(*screen), free);
  // No visible workspace lies on this screen now, so the answer must be the base class's, here
  // what Qt reports as available.
  sway.setWorkspaces(QStringLiteral("[%1]").arg(workspace(true, elsewhere)).toUtf8());
  QCOMPARE(placer->availableArea(*screen), screen->availableGeometry());
}

void SwayIpcTest::noSocketNoPlacer() {
  // The tests may themselves run under sway, where the variable is set.
  qunsetenv("SWAYSOCK");
  QVERIFY(platform::createSwayPlacer() == nullptr);
}

// Supplies the application object that the screen, the widget and the event loop need.
QTEST_MAIN(SwayIpcTest)
#include "sway_ipc_test.moc"
