// SoundLibrary: the sounds the picker offers. The built-in ones first, then
// the user's own from their sounds folder: each audio file there (wav, flac,
// ogg, oga, opus, mp3) is a sound named by its file name without the
// extension, and each sub-folder holding such files is a pack. A user sound
// whose name is a built-in one (or "default") is listed as "<name> (mine)",
// the name the daemon knows it by, so it never replaces a built-in one.
// Hidden entries and symbolic links are left out: the daemon would not open
// them; so are names the daemon cannot be sent or would not find (with a
// backslash, or "<built-in name> (mine)" itself).
//
// The folder is $XDG_DATA_HOME/quimble/sounds on Linux and
// ~/Library/Application Support/Quimble/Sounds on macOS; it is made when the
// library starts, and watched, so the list follows files added or removed
// while the app runs.
//
// Main thread only; adding copies the file on a worker thread of its own.
#ifndef QUIMBLE_APP_STATE_SOUND_LIBRARY_H_
#define QUIMBLE_APP_STATE_SOUND_LIBRARY_H_

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <functional>

class SoundLibrary : public QObject {
  Q_OBJECT

 public:
  // The process's one library, made on first use.
  static SoundLibrary& shared();

  explicit SoundLibrary(QObject* parent = nullptr);

  // The folder of the user's sounds.
  static QString folder();
  // The built-in names the picker always shows first: "default" and the
  // daemon's three sounds.
  static const QStringList& builtInSounds();
  // The name filter of a file dialog for the formats the daemon reads.
  static QString fileDialogFilter();
  // Whether `path` names a file of one of those formats.
  static bool isAudioFile(const QString& path);

  // The user's sounds and packs, by name, in order.
  const QStringList& userSounds() const { return userSounds_; }
  // Whether `name` is a built-in or a user sound now.
  bool contains(const QString& name) const;
  // The name to send for the stored choice `name`: itself while it exists,
  // "default" once it is gone.
  QString effectiveSound(const QString& name) const;

  // The path of a local file as the file system has it: a file dialog's
  // choice, or a dropped URL (whose name may not be UTF-8).
  static QByteArray nativePath(const QString& path);
  static QByteArray nativePath(const QUrl& url);

  // The name the file at `source` would have once added (empty when no
  // sound can have it), and whether a sound of that name is in the folder
  // already.
  QString nameForFile(const QByteArray& source) const;
  bool wouldReplace(const QByteArray& source) const;
  // Copies the file at `source` into the folder (over the files of the same
  // name when `replace`) on a worker thread, one file after another in the
  // order asked, then calls `done` on the main thread with the sound's name:
  // empty when it was refused or failed, which is logged. `done` is dropped
  // when the library goes first.
  void addFile(const QByteArray& source, bool replace, std::function<void(const QString&)> done);

  // Reads the folder again (the watcher calls it).
  void refresh();

 signals:
  void changed();

 private:
  QFileSystemWatcher watcher_;
  QStringList userSounds_;
  QThreadPool copies_;  // one thread: files are added in the order asked
};

#endif  // QUIMBLE_APP_STATE_SOUND_LIBRARY_H_
