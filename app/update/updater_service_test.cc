// Update checks against a canned appcast served on loopback.
#include "app/update/updater_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "app/testing/app_test_support.h"

namespace {

using testing_support::waitUntil;

// Answers every HTTP request with one canned response.
class CannedHttpServer {
 public:
  // The handlers capture this, so the object must stay where it was built for as long as
  // connections can arrive.
  CannedHttpServer(int status, QByteArray body) : status_(status), body_(std::move(body)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request_ += socket->readAll();
          // TCP may deliver the request in pieces, so the text is collected until the blank line
          // that ends the headers. A GET has no body, so nothing more needs to be read.
          if (!request_.contains("\r\n\r\n")) return;
          ++requests_;
          socket->write("HTTP/1.1 " + QByteArray::number(status_) + " Canned\r\n" +
                        "Content-Type: application/rss+xml\r\nContent-Length: " +
                        QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
          // Closes only after the queued response has been written, so the body is not cut short.
          socket->disconnectFromHost();
        });
        // The deletion is deferred because the socket is still emitting its own signal here.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // No port is given, so the system picks a free one, and url() reads it back. A failure aborts,
    // since a gtest ASSERT cannot be used in a constructor.
    if (!server_.listen(QHostAddress::LocalHost)) qFatal("cannot listen on loopback");
  }
  // Plain http passes configuredFeedUrl here only because the host is a loopback address.
  QString url() const {
    return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server_.serverPort());
  }
  int requests() const { return requests_; }

 private:
  QTcpServer server_;
  int status_;
  QByteArray body_;
  QByteArray request_;
  int requests_ = 0;
};

// Items go in unescaped. With none, the result is still a well-formed feed, which the check treats
// as up to date.
QByteArray appcast(const QByteArray& items) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>Quimble</title>)" +
         items + "</channel></rss>";
}

// One version string fills the title and both sparkle attributes, so the compared and the
// displayed version agree. The url is pasted into a quoted attribute and must not need XML
// escaping.
QByteArray item(const char* version, const char* url) {
  return QByteArray("<item><title>Version ") + version + R"(</title><enclosure url=")" + url +
         R"(" sparkle:version=")" + version + R"(" sparkle:shortVersionString=")" + version +
         R"(" length="1" type="application/octet-stream"/></item>)";
}

TEST(UpdaterTest, WithoutFeedUrlNoCheckCanStart) {
  testing_support::ScopedTestSettings store;
  for (const char* url :
       {"", "not a url", "ftp://example.com/feed.xml", "http://example.com/feed.xml"}) {
    // The empty case stores nothing, so the lookup falls through to bundleInfoString. It has to
    // come first, because the store is shared by the whole loop and later values stay set.
    if (*url) QSettings().setValue("SUFeedURL", url);
    // The controller reads the feed URL once, in its constructor, so the setting must be written
    // before the service is built.
    UpdaterService service;
    EXPECT_FALSE(service.canCheckForUpdates()) << url;
    int presented = 0;
    service.updaterController()->setPresenterForTesting(
        [&](const UpdateCheckResult&) { ++presented; });
    service.updaterController()->checkForUpdates();
    // Results are presented from the event loop, so it has to run for a moment before zero
    // presentations means anything.
    testing_support::spinEventLoop(50);
    EXPECT_EQ(presented, 0);
  }
}

TEST(UpdaterTest, UserCheckShowsTheOutcome) {
  // An empty text means the wording is not compared; error cases check only that some detail is
  // given.
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    UpdateCheckResult::Kind kind;
    QString title;
    QString text;
  };
  // The newest item sits in the middle, so taking the first or the last would fail. Comparing as
  // text would also fail: "1.9.0" sorts after "1.10.0", while by number 10 beats 9.
  const QByteArray newerFeed = appcast(item("1.0.0", "https://example.com/q-1.0.0.zip") +
                                       item("1.10.0", "https://example.com/q-1.10.0.zip") +
                                       item("1.9.0", "https://example.com/q-1.9.0.zip"));
  // 20 characters of prefix plus 2100 make 2120, over the 2048 that MaxLinkLength allows.
  const std::string longLink = "https://example.com/" + std::string(2100, 'a');
  // The expected texts assume the application reports version 1.0.0. The bad-link items are
  // therefore 2.0.0: finishCheck looks at the link only when the item is newer.
  const Case cases[] = {
      {"up to date", 200,
       appcast(item("0.9.0", "https://e/a.zip") + item("1.0.0", "https://e/b.zip")),
       UpdateCheckResult::Kind::UpToDate, "You're up to date",
       "Quimble 1.0.0 is currently the newest version available."},
      {"empty feed", 200, appcast(""), UpdateCheckResult::Kind::UpToDate, "You're up to date",
       "Quimble 1.0.0 is currently the newest version available."},
      {"newer", 200, newerFeed, UpdateCheckResult::Kind::UpdateAvailable,
       "A new version of Quimble is available!", "Quimble 1.10.0 is now available—you have 1.0.0."},
      {"malformed",
       200,
       "<rss><channel><item>",
       UpdateCheckResult::Kind::Error,
       "Update Error!",
       {}},
      {"not a feed",
       200,
       "<html><body>hi</body></html>",
       UpdateCheckResult::Kind::Error,
       "Update Error!",
       {}},
      {"http error", 404, "gone", UpdateCheckResult::Kind::Error, "Update Error!", {}},
      // Only an https download link is shown or opened, and none too long to show.
      {"script link",
       200,
       appcast(item("2.0.0", "javascript:alert(1)")),
       UpdateCheckResult::Kind::Error,
       "Update Error!",
       {}},
      {"file link",
       200,
       appcast(item("2.0.0", "file:///etc/passwd")),
       UpdateCheckResult::Kind::Error,
       "Update Error!",
       {}},
      {"long link",
       200,
       appcast(item("2.0.0", longLink.c_str())),
       UpdateCheckResult::Kind::Error,
       "Update Error!",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedTestSettings store;
    CannedHttpServer server(c.status, c.body);
    QSettings().setValue("SUFeedURL", server.url());
    UpdaterService service;
    EXPECT_TRUE(service.canCheckForUpdates());
    // Attached after construction, so the initial change to true is not counted, only those the
    // check causes.
    QSignalSpy changes(&service, &UpdaterService::canCheckForUpdatesChanged);
    std::vector<UpdateCheckResult> shown;
    service.updaterController()->setPresenterForTesting(
        [&](const UpdateCheckResult& result) { shown.push_back(result); });

    service.updaterController()->checkForUpdates();
    // The flag drops before checkForUpdates returns, and the service follows through a direct
    // signal, so no event loop turn is needed.
    EXPECT_FALSE(service.canCheckForUpdates());
    service.updaterController()->checkForUpdates();  // ignored while checking
    EXPECT_TRUE(waitUntil([&] { return !shown.empty(); }));
    // Gives a second request or a second result time to show up before the counts are taken.
    testing_support::spinEventLoop(50);

    EXPECT_TRUE(service.canCheckForUpdates());
    // One change to false at the start and one to true at the end. finishCheck restores the flag
    // before it presents, so both are recorded by now.
    EXPECT_EQ(changes.size(), 2);
    if (changes.size() == 2) {
      EXPECT_FALSE(changes[0][0].toBool());
      EXPECT_TRUE(changes[1][0].toBool());
    }
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(shown.size(), 1u);
    // Skips the indexing below but lets the remaining cases run, which an ASSERT would not.
    if (shown.size() != 1) continue;
    EXPECT_EQ(shown[0].kind, c.kind);
    EXPECT_EQ(shown[0].title, c.title);
    if (!c.text.isEmpty()) {
      EXPECT_EQ(shown[0].text, c.text);
    }
    if (c.kind == UpdateCheckResult::Kind::UpdateAvailable) {
      EXPECT_EQ(shown[0].downloadUrl, QUrl("https://example.com/q-1.10.0.zip"));
    }
    if (c.kind == UpdateCheckResult::Kind::Error) {
      EXPECT_FALSE(shown[0].detail.isEmpty());
    }
  }
}

// A feed that accepts the connection and never answers: the check ends with
// a result that says it timed out, and the button comes back.
TEST(UpdaterTest, SilentFeedTimesOut) {
  testing_support::ScopedTestSettings store;
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> held;
  QObject::connect(&server, &QTcpServer::newConnection,
                   [&] { held.append(server.nextPendingConnection()); });
  QSettings().setValue("SUFeedURL",
                       QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
  UpdaterService service;
  UpdaterController* controller = service.updaterController();
  // Must be set before the check, which copies it into the request. The overall limit stays at 60
  // seconds, so only the transfer timeout can end this check.
  controller->setTransferTimeoutForTesting(300);
  QList<UpdateCheckResult> results;
  controller->setPresenterForTesting([&](const UpdateCheckResult& r) { results.append(r); });
  QSignalSpy checking(controller, &UpdaterController::checkingChanged);

  controller->checkForUpdates();
  EXPECT_TRUE(controller->isChecking());
  EXPECT_FALSE(service.canCheckForUpdates());
  ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
  EXPECT_EQ(results[0].kind, UpdateCheckResult::Kind::Error);
  EXPECT_TRUE(results[0].text.contains("timed out")) << results[0].text.toStdString();
  // Qt reports this timeout as a canceled operation; finishCheck replaces that wording with its
  // own.
  EXPECT_FALSE(results[0].detail.contains("canceled")) << results[0].detail.toStdString();
  EXPECT_FALSE(controller->isChecking());
  EXPECT_TRUE(service.canCheckForUpdates());
  ASSERT_EQ(checking.size(), 2);
  EXPECT_EQ(checking[0][0].toBool(), true);
  EXPECT_EQ(checking[1][0].toBool(), false);
}

// A feed that never ends, sent fast or one byte at a time, ends the check
// with an error rather than holding the app's memory or its button for good.
TEST(UpdaterTest, EndlessFeedsAreCutOff) {
  struct Case {
    const char* name;
    int chunkBytes;
    int everyMs;
    const char* says;
  };
  const Case cases[] = {
      // 64 KiB every 5 ms: past 1 MiB within a second.
      {"flood", 64 * 1024, 5, "too large"},
      // One byte every 50 ms keeps the transfer alive but never finishes.
      {"drip", 1, 50, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedTestSettings store;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    qint64 sent = 0;
    QList<QTcpSocket*> open;
    QTimer pump;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      QTcpSocket* socket = server.nextPendingConnection();
      open.append(socket);
      // Without a Content-Length the total size is unknown to the client, so only the count of
      // received bytes can trip the size limit.
      socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n"
          "Connection: close\r\n\r\n<rss><channel><title>");
    });
    QObject::connect(&pump, &QTimer::timeout, [&] {
      for (QTcpSocket* socket : open) {
        // The list keeps sockets the client has already dropped after the cut-off; those are
        // passed over.
        if (socket->state() != QAbstractSocket::ConnectedState) continue;
        socket->write(QByteArray(c.chunkBytes, 'a'));
        sent += c.chunkBytes;
      }
    });
    pump.start(c.everyMs);
    QSettings().setValue(
        "SUFeedURL", QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
    UpdaterService service;
    UpdaterController* controller = service.updaterController();
    // The drip sends about six bytes per 300 ms window, so this timeout keeps restarting and the
    // 1500 ms limit ends the check. The flood needs about 16 chunks, nominally 80 ms, so size
    // stops it first.
    controller->setTransferTimeoutForTesting(300);
    controller->setCheckTimeLimitForTesting(1500);
    QList<UpdateCheckResult> results;
    controller->setPresenterForTesting([&](const UpdateCheckResult& r) { results.append(r); });

    controller->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }, 10000)) << sent << " bytes sent";
    EXPECT_EQ(results[0].kind, UpdateCheckResult::Kind::Error);
    // "too large" appears in the detail but "timed out" in the text, so both are searched
    // together.
    const QString said = results[0].text + '\n' + results[0].detail;
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_FALSE(controller->isChecking());
    EXPECT_TRUE(service.canCheckForUpdates());
    pump.stop();
  }
}

// The box leaves the rest of the app usable, and a long download link stays
// on one line instead of breaking after "http://".
TEST(UpdaterTest, ResultBoxIsNotModalAndKeepsTheLinkWhole) {
  UpdateCheckResult result;
  result.kind = UpdateCheckResult::Kind::UpdateAvailable;
  result.title = "A new version of Quimble is available!";
  result.text = "Quimble 9.9.9 is now available—you have 1.0.0.";
  result.newVersion = "9.9.9";
  // The https rule is applied in finishCheck, not in the box, so an http link can be shown here.
  result.downloadUrl = QUrl("http://downloads.example.org/quimble/releases/Quimble-9.9.9.dmg");
  QMessageBox* box = showUpdateResultBox(result);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  const QString link = result.downloadUrl.toString();
  QLabel* label = nullptr;
  // The label is found by its content. This link has no characters that HTML escaping would
  // change, so the plain text matches.
  for (QLabel* l : box->findChildren<QLabel*>()) {
    if (l->text().contains(link)) label = l;
  }
  ASSERT_NE(label, nullptr);
  testing_support::spinEventLoop(100);  // laid out at its real width
  // A separate document lays out the label's HTML at a width the test chooses, independent of the
  // box's real size.
  QTextDocument doc;
  doc.setDefaultFont(label->font());
  doc.setHtml(label->text());
  doc.setDocumentMargin(0);
  // Narrower than the link: it must overflow rather than break.
  doc.setTextWidth(QFontMetrics(label->font()).horizontalAdvance(link) * 0.6);
  (void)doc.size();  // lays it out
  // Each paragraph break is one character in the plain text, so an index here is also a position
  // in the document.
  const QString plain = doc.toPlainText();
  const int start = static_cast<int>(plain.indexOf(link));
  ASSERT_GE(start, 0);
  QTextBlock block = doc.findBlock(start);
  QTextLayout* layout = block.layout();
  // Line lookup counts from the start of the block, so the document position is converted first.
  const int from = start - block.position();
  // The link's last character, inclusive. If it shares a line with the first, the link did not
  // wrap, even at 0.6 of its width.
  const int to = from + static_cast<int>(link.size()) - 1;
  ASSERT_TRUE(layout->lineForTextPosition(from).isValid());
  EXPECT_EQ(layout->lineForTextPosition(from).lineNumber(),
            layout->lineForTextPosition(to).lineNumber())
      << "the link wraps at width " << doc.textWidth();
  // Closing also deletes the box, so the pointer must not be used afterwards.
  box->close();
}

}  // namespace
