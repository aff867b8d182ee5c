// SingleInstance: one running Quimble per user login. The first instance
// holds a lock file in a folder no other user can write ($XDG_RUNTIME_DIR
// when it is private, else one under the user's cache folder) and listens on a local socket beside
// it; a later launch finds the lock taken, asks the running instance over the socket to show its
// panel, and leaves. A lock left by an instance that was killed names a process that no longer runs
// and does not block a new start.
//
// Main thread only; needs a QCoreApplication.
#ifndef QUIMBLE_APP_DESKTOP_SINGLE_INSTANCE_H_
#define QUIMBLE_APP_DESKTOP_SINGLE_INSTANCE_H_

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Lock and socket live in `dir`; by default the user's runtime folder.
  explicit SingleInstance(const QString& dir = defaultDir(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR when it is this user's alone, else a private folder
  // under the user's cache folder; empty when neither is to be had.
  static QString defaultDir();

  // Takes the lock. True when this is the only instance, which then listens
  // for later launches; false when a running instance holds the lock (or the
  // lock cannot be taken at all, which is logged). Without a folder the
  // check is skipped, which is logged, and this counts as the only one.
  bool acquire();

  // From a later launch: asks the running instance to show its panel.
  // Retries for up to `timeoutMs` while that instance is still starting up.
  // True once the request is delivered.
  bool askRunningInstanceToShow(int timeoutMs = 5000);

 signals:
  // A later launch asked for the panel.
  void showRequested();

 private:
  void onConnection();

  QString dir_;
  QString lockPath_;
  QString socketPath_;
  QLockFile lock_;
  QLocalServer server_;
};

#endif  // QUIMBLE_APP_DESKTOP_SINGLE_INSTANCE_H_
