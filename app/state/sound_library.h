// SoundLibrary: the sounds the picker offers. The built-in ones first, then
// the user's own from their sounds folder: each audio file there (wav, flac,
// ogg, oga, opus, mp3) is a sound named by its file name without the
// extension, and each sub-folder holding such files is a pack. A user sound
// whose name is a built-in one (or "default") is listed as "<name> (mine)",
// the name the daemon knows it by, so it never replaces a built-in one.
// Hidden entries and symbolic links are left out: the daemon would not open
// them.
//
// The folder is $XDG_DATA_HOME/quimble/sounds on Linux and
// ~/Library/Application Support/Quimble/Sounds on macOS; it is made when the
// library starts, and watched, so the list follows files added or removed
// while the app runs.
//
// Main thread only.
#ifndef QUIMBLE_APP_STATE_SOUND_LIBRARY_H_
#define QUIMBLE_APP_STATE_SOUND_LIBRARY_H_

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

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

  // The name the file at `path` would have once added, and whether a
  // sound of that name is in the folder already.
  QString nameForFile(const QString& path) const;
  bool wouldReplace(const QString& path) const;
  // Copies the file at `path` into the folder (over a file of the same
  // name when `replace`), and returns the sound's name; empty on failure,
  // which is logged.
  QString addFile(const QString& path, bool replace);

  // Reads the folder again (the watcher calls it).
  void refresh();

 signals:
  void changed();

 private:
  QFileSystemWatcher watcher_;
  QStringList userSounds_;
};

#endif  // QUIMBLE_APP_STATE_SOUND_LIBRARY_H_
