// The application's software updates: a small updater controller of our own
// and the observable service the panel follows.
//
// UpdaterController starts its updater at once. A user-initiated check
// fetches the appcast feed named by the "SUFeedURL" user setting, else the
// one the build was given (the bundle's Info.plist on macOS, the build
// settings elsewhere), compares the newest item's version with the
// application's version and presents the result ("You're up to date", a
// newer version with its download link, or an error) in a non-modal box.
// canCheckForUpdates is false while a check runs and whenever no usable feed
// URL is set; isChecking is true while a check runs. A check that gets no
// answer within the transfer timeout, or no whole answer within its time
// limit, says that it timed out; a feed larger than MaxFeedBytes is refused
// as soon as it grows past that.
//
// UpdaterService creates and keeps one controller for its lifetime and
// mirrors the controller's canCheckForUpdates into its own observable
// property; right after construction it already holds the controller's value.
//
// Main thread only.
#ifndef QUIMBLE_APP_UPDATE_UPDATER_SERVICE_H_
#define QUIMBLE_APP_UPDATE_UPDATER_SERVICE_H_

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The outcome of one user-initiated check, as the dialog shows it.
struct UpdateCheckResult {
  enum class Kind { UpToDate, UpdateAvailable, Error };
  Kind kind = Kind::Error;
  QString title;       // e.g. "You're up to date"
  QString text;        // e.g. "Quimble 1.0.0 is currently the newest version available."
  QString newVersion;  // display version of the newer item (UpdateAvailable)
  QUrl downloadUrl;    // the newer item's enclosure (UpdateAvailable)
  QString detail;      // what went wrong (Error)
};

class UpdaterController : public QObject {
  Q_OBJECT

 public:
  // Reads the feed URL (an https URL, or http on loopback, under "SUFeedURL" in the
  // settings, else in the bundle's Info.plist) and starts the updater.
  explicit UpdaterController(QObject* parent = nullptr);
  ~UpdaterController() override;

  bool canCheckForUpdates() const { return canCheck_; }
  bool isChecking() const { return checking_; }

  // The user-initiated check. Does nothing while canCheckForUpdates() is false.
  void checkForUpdates();

  // How results are shown. The default opens a non-modal message box; tests
  // install a recorder so nothing blocks.
  using Presenter = std::function<void(const UpdateCheckResult&)>;
  void setPresenterForTesting(Presenter presenter);
  // How long a check may go without any bytes before it counts as timed out.
  void setTransferTimeoutForTesting(int ms) { transferTimeoutMs_ = ms; }
  static constexpr int TransferTimeoutMs = 30000;
  // How long a whole check may take, however steadily bytes arrive.
  void setCheckTimeLimitForTesting(int ms) { checkTimeLimitMs_ = ms; }
  static constexpr int CheckTimeLimitMs = 60000;
  // A feed lists a few releases; anything larger is not one.
  static constexpr qint64 MaxFeedBytes = 1024 * 1024;

  // The feed in use; empty when none is set.
  QUrl feedUrl() const { return feedUrl_; }

 signals:
  void canCheckForUpdatesChanged(bool canCheckForUpdates);
  void checkingChanged(bool checking);

 private:
  void setCanCheck(bool value);
  void setChecking(bool value);
  void finishCheck(QNetworkReply* reply);
  // Ends a check that went on too long or brought too much.
  enum class CutOff { None, TooLarge, TooLong };
  void cutOff(QNetworkReply* reply, CutOff why);
  void present(const UpdateCheckResult& result);

  QUrl feedUrl_;
  bool started_ = false;
  bool checking_ = false;
  bool canCheck_ = false;
  int transferTimeoutMs_ = TransferTimeoutMs;
  int checkTimeLimitMs_ = CheckTimeLimitMs;
  CutOff cutOff_ = CutOff::None;
  QNetworkAccessManager* network_ = nullptr;
  Presenter presenter_;
};

// The default presenter: a box that is not modal in any way, so the icon, the
// panel and the rest of the app keep working while it is open. It deletes
// itself when closed.
class QMessageBox;
QMessageBox* showUpdateResultBox(const UpdateCheckResult& result);

class UpdaterService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

 public:
  explicit UpdaterService(QObject* parent = nullptr);

  UpdaterController* updaterController() const { return controller_; }
  bool canCheckForUpdates() const { return canCheck_; }

 signals:
  void canCheckForUpdatesChanged(bool canCheckForUpdates);

 private:
  void setCanCheck(bool value);

  bool canCheck_ = false;
  UpdaterController* controller_;
};

#endif  // QUIMBLE_APP_UPDATE_UPDATER_SERVICE_H_
