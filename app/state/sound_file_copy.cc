/*
 * Checks a source file through an open descriptor, then copies it in chunks to a temporary file in
 * the destination folder, which is renamed to its final name. Both descriptors stay open through
 * the byte loop, so the checks and the copy concern the same file. An error ends the work with
 * false, and the temporary file is unlinked on the failure paths after its creation.
 */
#include "app/state/sound_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "app/desktop/console.h"
#include "base/unique_fd.h"
#include "protocol/facts.h"

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// For log text only: bytes that are not UTF-8 become replacement characters, so the result may not
// open the file.
QString shown(const QByteArray& path) { return QString::fromUtf8(path); }

// Leaves errno as the failed write set it, for the caller to log.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked: if 4096 of 65536 go out, the loop carries on with
    // the remaining 61440.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies `in` into `out`; false when reading or writing fails, or when the
// file grew past the limit while it was read.
bool copyBytes(int in, int out, const QByteArray& source) {
  char buf[64 * 1024];
  qint64 total = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      consoleLog(QStringLiteral("Could not read ") + shown(source) + QStringLiteral(": ") +
                 errnoText(errno));
      return false;
    }
    if (n == 0) break;
    total += n;
    // Counted before the write, so the copy never holds more than the limit even if the source
    // keeps growing.
    if (static_cast<std::size_t>(total) > protocol::MaxUserFileBytes) {
      consoleLog(QStringLiteral("Too large to be a sound: ") + shown(source));
      return false;
    }
    if (!writeAll(out, buf, static_cast<size_t>(n))) {
      consoleLog(QStringLiteral("Could not write into the sounds folder: ") + errnoText(errno));
      return false;
    }
  }
  // Judged by the bytes read, since the size check before the copy lets zero through.
  if (total == 0) {
    consoleLog(QStringLiteral("An empty file is not a sound: ") + shown(source));
    return false;
  }
  return true;
}

}  // namespace

bool copySoundFile(const SoundFileCopy& copy) {
  // Non-blocking: opening a FIFO must not wait for a writer; the check
  // below refuses it before anything is read.
  base::UniqueFd in(::open(copy.source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) {
    consoleLog(QStringLiteral("Could not open ") + shown(copy.source) + QStringLiteral(": ") +
               errnoText(errno));
    return false;
  }
  struct stat st {};
  // Asks the descriptor, not the path, so a file swapped in under that name cannot slip past.
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    consoleLog(QStringLiteral("Not a regular file: ") + shown(copy.source));
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > protocol::MaxUserFileBytes) {
    consoleLog(QStringLiteral("Too large to be a sound: ") + shown(copy.source));
    return false;
  }
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

  QDir dir(copy.folder);
  // The result is not looked at: without a folder, mkstemp fails below and logs why.
  dir.mkpath(QStringLiteral("."));
  QStringList old;
  for (const QString& entry : dir.entryList(QDir::Files | QDir::System)) {
    // An unset `isOldFile` means no old files; calling it empty would throw.
    if (copy.isOldFile && copy.isOldFile(entry)) old.append(entry);
  }
  if (!old.isEmpty() && !copy.replace) return false;

  // A short hidden name whatever the sound's, so that it stays within the
  // file-name limit, and neither the daemon nor the list looks at it.
  QByteArray part = QFile::encodeName(dir.filePath(QStringLiteral(".adding-XXXXXX")));
  // Fills in the X's inside `part` itself, which later names the file to unlink or rename.
  base::UniqueFd out(::mkstemp(part.data()));
  if (out.get() < 0) {
    consoleLog(QStringLiteral("Could not write into ") + copy.folder + QStringLiteral(": ") +
               errnoText(errno));
    return false;
  }
  ::fcntl(out.get(), F_SETFD, FD_CLOEXEC);
  // mkstemp creates the file as 0600, and fchmod is not subject to the umask.
  bool ok = ::fchmod(out.get(), 0644) == 0 && copyBytes(in.get(), out.get(), copy.source) &&
            ::fsync(out.get()) == 0;
  // The close stands first so that it runs even after a failed copy; its own error also fails the
  // whole.
  ok = ::close(out.release()) == 0 && ok;
  if (!ok) {
    ::unlink(part.constData());
    return false;
  }
  for (const QString& name : old) dir.remove(name);
  const QByteArray target = QFile::encodeName(dir.filePath(copy.fileName));
  if (::rename(part.constData(), target.constData()) != 0) {
    consoleLog(QStringLiteral("Could not add ") + copy.fileName + QStringLiteral(" to ") +
               copy.folder + QStringLiteral(": ") + errnoText(errno));
    ::unlink(part.constData());
    return false;
  }
  return true;
}
