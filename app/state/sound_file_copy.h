// Copying a file the user chose into their sounds folder, the way the daemon
// can use it: a regular file only, not empty and within the size the daemon
// reads, written under a short hidden name, given mode 0644 whatever the
// source's, synced, and renamed into place once whole, so the daemon never
// reads half a file and a crash leaves the old sound or the new one.
//
// Any thread. It waits on the file system, so the app runs it off the main
// thread; a FIFO or a device under the source's name is refused without
// being read.
#ifndef QUIMBLE_APP_STATE_SOUND_FILE_COPY_H_
#define QUIMBLE_APP_STATE_SOUND_FILE_COPY_H_

#include <QByteArray>
#include <QString>
#include <functional>

struct SoundFileCopy {
  QByteArray source;  // the file's path as the file system has it (any bytes)
  QString folder;     // the sounds folder
  QString fileName;   // the name it gets there
  // Whether the folder's file `entry` is one of the sound's old files; they
  // are removed once the copy has its name. With none of them there, or with
  // `replace`, the copy goes ahead; otherwise it is refused.
  std::function<bool(const QString& entry)> isOldFile;
  bool replace = false;
};

// Whether the file was added; a refusal or a failure is logged.
bool copySoundFile(const SoundFileCopy& copy);

#endif  // QUIMBLE_APP_STATE_SOUND_FILE_COPY_H_
