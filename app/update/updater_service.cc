#include "app/update/updater_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

#include "app/update/appcast.h"
#include "app/update/bundle_info.h"

namespace {

constexpr char FeedUrlKey[] = "SUFeedURL";
// Longer links are not real download links, and laying one out freezes the box.
constexpr int MaxLinkLength = 2048;

// The user's setting wins over the feed the bundle ships with.
QUrl configuredFeedUrl() {
  QString text = QSettings().value(FeedUrlKey).toString().trimmed();
  if (text.isEmpty()) text = bundleInfoString(QString::fromLatin1(FeedUrlKey)).trimmed();
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return {};
  // Plain http can be rewritten on the way; it stays allowed on this machine
  // only, where a local test server answers.
  bool loopbackHttp =
      url.scheme() == QLatin1String("http") &&
      (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
  if (url.scheme() != QLatin1String("https") && !loopbackHttp) return {};
  return url;
}

QString appName() {
  QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? QStringLiteral("Quimble") : name;
}

QString appVersion() {
  QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral(QUIMBLE_APP_VERSION) : version;
}

UpdateCheckResult errorResult(const QString& detail) {
  UpdateCheckResult result;
  result.kind = UpdateCheckResult::Kind::Error;
  result.title = QCoreApplication::translate("UpdaterController", "Update Error!");
  result.text = QCoreApplication::translate(
      "UpdaterController",
      "An error occurred in retrieving update information. Please try again later.");
  result.detail = detail;
  return result;
}

}  // namespace

QMessageBox* showUpdateResultBox(const UpdateCheckResult& result) {
  auto* box = new QMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  // QMessageBox makes itself application-modal; this one must not block
  // the icon and the panel.
  box->setWindowModality(Qt::NonModal);
  box->setModal(false);
  box->setWindowTitle(appName());
  box->setText(result.title);
  switch (result.kind) {
    case UpdateCheckResult::Kind::UpToDate:
      box->setIcon(QMessageBox::Information);
      box->setInformativeText(result.text);
      break;
    case UpdateCheckResult::Kind::UpdateAvailable: {
      box->setIcon(QMessageBox::Information);
      QString link = result.downloadUrl.toString(QUrl::FullyEncoded).toHtmlEscaped();
      box->setTextFormat(Qt::RichText);
      // A link is one word: on a line of its own that never wraps, where
      // it would otherwise break right after "http://".
      box->setInformativeText(
          QStringLiteral(
              "<p>%1</p><p>%2</p><p style=\"white-space: pre\"><a href=\"%3\">%3</a></p>")
              .arg(result.text.toHtmlEscaped(),
                   QCoreApplication::translate("UpdaterController", "Download it from:"), link));
      box->setTextInteractionFlags(Qt::TextBrowserInteraction);
      break;
    }
    case UpdateCheckResult::Kind::Error:
      box->setIcon(QMessageBox::Warning);
      box->setInformativeText(result.text);
      box->setDetailedText(result.detail);
      break;
  }
  box->show();
  box->raise();
  box->activateWindow();
  return box;
}

UpdaterController::UpdaterController(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
  // Starting the updater: pick up the feed; a check can run only with one.
  feedUrl_ = configuredFeedUrl();
  started_ = true;
  canCheck_ = !feedUrl_.isEmpty();
}

UpdaterController::~UpdaterController() = default;

void UpdaterController::setPresenterForTesting(Presenter presenter) {
  presenter_ = std::move(presenter);
}

void UpdaterController::setCanCheck(bool value) {
  if (canCheck_ == value) return;
  canCheck_ = value;
  emit canCheckForUpdatesChanged(value);
}

void UpdaterController::setChecking(bool value) {
  if (checking_ == value) return;
  checking_ = value;
  emit checkingChanged(value);
}

void UpdaterController::checkForUpdates() {
  if (!started_ || checking_ || !canCheck_) return;
  setChecking(true);
  setCanCheck(false);
  QNetworkRequest request(feedUrl_);
  request.setTransferTimeout(transferTimeoutMs_);
  request.setHeader(QNetworkRequest::UserAgentHeader, appName() + QLatin1Char('/') + appVersion());
  cutOff_ = CutOff::None;
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finishCheck(reply); });
  // A server may announce or send far more than a feed could be; stop at
  // once rather than holding it all in memory.
  connect(reply, &QNetworkReply::downloadProgress, this,
          [this, reply](qint64 received, qint64 total) {
            if (received > MaxFeedBytes || total > MaxFeedBytes) cutOff(reply, CutOff::TooLarge);
          });
  // The transfer timeout only notices silence; a server that sends a byte
  // now and then would hold the check open for good without this.
  auto* limit = new QTimer(reply);
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, this, [this, reply] { cutOff(reply, CutOff::TooLong); });
  limit->start(checkTimeLimitMs_);
}

void UpdaterController::cutOff(QNetworkReply* reply, CutOff why) {
  if (cutOff_ != CutOff::None || reply->isFinished()) return;
  cutOff_ = why;
  reply->abort();  // finishes the reply, which ends the check
}

void UpdaterController::finishCheck(QNetworkReply* reply) {
  reply->deleteLater();
  UpdateCheckResult result;
  if (cutOff_ == CutOff::TooLarge) {
    result = errorResult(QCoreApplication::translate("UpdaterController",
                                                     "The feed at %1 is too large (over %2 KiB).")
                             .arg(feedUrl_.host())
                             .arg(MaxFeedBytes / 1024));
  } else if (cutOff_ == CutOff::TooLong) {
    result = errorResult(QCoreApplication::translate("UpdaterController",
                                                     "%1 did not finish sending the feed in %2 s.")
                             .arg(feedUrl_.host())
                             .arg(checkTimeLimitMs_ / 1000.0));
    result.text = QCoreApplication::translate(
        "UpdaterController", "The update check timed out. Please try again later.");
  } else if (reply->error() == QNetworkReply::OperationCanceledError) {
    // Nothing here cancels a check; the transfer timeout does, and Qt then
    // only says "Operation canceled".
    result =
        errorResult(QCoreApplication::translate("UpdaterController", "%1 sent nothing for %2 s.")
                        .arg(feedUrl_.host())
                        .arg(transferTimeoutMs_ / 1000.0));
    result.text = QCoreApplication::translate(
        "UpdaterController", "The update check timed out. Please try again later.");
  } else if (reply->error() != QNetworkReply::NoError) {
    result = errorResult(reply->errorString());
  } else {
    QString parseError;
    std::optional<QList<AppcastItem>> items = parseAppcast(reply->readAll(), &parseError);
    if (!items) {
      result = errorResult(parseError);
    } else {
      const AppcastItem* newest = nullptr;
      for (const AppcastItem& item : *items) {
        if (newest == nullptr || compareVersions(item.version, newest->version) > 0) newest = &item;
      }
      bool newer = newest != nullptr && compareVersions(newest->version, appVersion()) > 0;
      if (newer && (newest->downloadUrl.scheme() != QLatin1String("https") ||
                    newest->downloadUrl.toEncoded().size() > MaxLinkLength)) {
        // Only an https link is shown and opened: anything else could run or
        // read something on this machine.
        result = errorResult(QCoreApplication::translate("UpdaterController",
                                                         "The feed's download link is not "
                                                         "a usable https link."));
      } else if (newer) {
        result.kind = UpdateCheckResult::Kind::UpdateAvailable;
        result.title =
            QCoreApplication::translate("UpdaterController", "A new version of %1 is available!")
                .arg(appName());
        result.text =
            QCoreApplication::translate("UpdaterController", "%1 %2 is now available—you have %3.")
                .arg(appName(), newest->displayVersion, appVersion());
        result.newVersion = newest->displayVersion;
        result.downloadUrl = newest->downloadUrl;
      } else {
        result.kind = UpdateCheckResult::Kind::UpToDate;
        result.title = QCoreApplication::translate("UpdaterController", "You're up to date");
        result.text = QCoreApplication::translate(
                          "UpdaterController", "%1 %2 is currently the newest version available.")
                          .arg(appName(), appVersion());
      }
    }
  }
  setChecking(false);
  setCanCheck(!feedUrl_.isEmpty());
  present(result);
}

void UpdaterController::present(const UpdateCheckResult& result) {
  if (presenter_) {
    presenter_(result);
  } else {
    showUpdateResultBox(result);
  }
}

UpdaterService::UpdaterService(QObject* parent)
    : QObject(parent), controller_(new UpdaterController(this)) {
  // Subscribe first, then take the current value, so no change is missed.
  connect(controller_, &UpdaterController::canCheckForUpdatesChanged, this,
          &UpdaterService::setCanCheck);
  setCanCheck(controller_->canCheckForUpdates());
}

void UpdaterService::setCanCheck(bool value) {
  if (canCheck_ == value) return;
  canCheck_ = value;
  emit canCheckForUpdatesChanged(value);
}
