#include "app/state/sound_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string_view>

#include "app/desktop/console.h"
#include "app/state/sound_file_copy.h"
#include "daemon/sounds/sound_names.h"
#include "protocol/facts.h"

namespace {

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The clash suffix, and the rule for which stems are sounds, are the ones
// the daemon finds files by (protocol/facts.h).
const QString ClashSuffix = fromView(protocol::ClashSuffix);

bool isReserved(const QString& name) { return SoundLibrary::builtInSounds().contains(name); }
bool isReservedStem(std::string_view stem) { return isReserved(fromView(stem)); }

// Whether `stem` can be the name of a user sound: something the daemon can
// be sent and would look for under that very stem.
bool isSoundStem(const QString& stem) {
  return protocol::IsSoundStem(stem.toStdString(), isReservedStem);
}

// What the daemon calls a user sound whose stem is `stem`.
QString wireName(const QString& stem) {
  return QString::fromStdString(protocol::SoundNameOfStem(stem.toStdString(), isReservedStem));
}

// The folder's file name the file named `source` gets when added: its own,
// with invalid UTF-8 made valid, and "<built-in> (mine).<ext>" as
// "<built-in>.<ext>", the file that name stands for. Empty when no sound can
// be named so.
QString targetName(const QByteArray& source) {
  const QString name = QString::fromUtf8(source.mid(source.lastIndexOf('/') + 1));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || !SoundLibrary::isAudioFile(name)) return {};
  QString stem = name.left(dot);
  if (stem.endsWith(ClashSuffix) && isReserved(stem.chopped(ClashSuffix.size()))) {
    stem.chop(ClashSuffix.size());
  }
  const QString target = stem + name.mid(dot);
  if (!isSoundStem(stem) ||
      static_cast<std::size_t>(target.toUtf8().size()) > protocol::MaxSoundNameBytes) {
    return {};
  }
  return target;
}

// Entries the daemon would open: not hidden, not a link.
QFileInfoList visibleEntries(const QString& dir) {
  QFileInfoList out;
  for (const QFileInfo& info :
       QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    if (!info.fileName().startsWith(QLatin1Char('.')) && !info.isSymLink()) out.append(info);
  }
  return out;
}

bool isPack(const QString& dir) {
  const QFileInfoList entries = visibleEntries(dir);
  return std::any_of(entries.begin(), entries.end(), [](const QFileInfo& f) {
    return f.isFile() && protocol::SoundFileStem(f.fileName().toStdString()).has_value();
  });
}

}  // namespace

SoundLibrary& SoundLibrary::shared() {
  static SoundLibrary* library = new SoundLibrary;
  return *library;
}

SoundLibrary::SoundLibrary(QObject* parent) : QObject(parent) {
  copies_.setMaxThreadCount(1);
  // Made here so the watcher has something to watch and "Open Sounds
  // Folder" something to open.
  QDir().mkpath(folder());
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &SoundLibrary::refresh);
  refresh();
}

const QStringList& SoundLibrary::builtInSounds() {
  // "default" first: it leaves the daemon's own choice, the first built-in
  // sound. The rest come from the daemon's build, so the two lists agree.
  static const QStringList sounds = [] {
    QStringList list{QStringLiteral("default")};
    for (std::string_view name : vorple::SoundNames) {
      list.append(fromView(name));
    }
    return list;
  }();
  return sounds;
}

QString SoundLibrary::fileDialogFilter() {
  QStringList patterns;
  for (std::string_view e : protocol::AudioExtensions) patterns.append("*." + fromView(e));
  return tr("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

bool SoundLibrary::isAudioFile(const QString& path) {
  return protocol::IsAudioExtension(QFileInfo(path).suffix().toStdString());
}

bool SoundLibrary::contains(const QString& name) const {
  return builtInSounds().contains(name) || userSounds_.contains(name);
}

QString SoundLibrary::effectiveSound(const QString& name) const {
  return contains(name) ? name : QStringLiteral("default");
}

QByteArray SoundLibrary::nativePath(const QString& path) { return QFile::encodeName(path); }

QByteArray SoundLibrary::nativePath(const QUrl& url) {
  // The path's own bytes: toLocalFile() would turn a name that is not UTF-8
  // into one that does not exist.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString SoundLibrary::nameForFile(const QByteArray& source) const {
  const QString target = targetName(source);
  return target.isEmpty() ? QString() : wireName(QFileInfo(target).completeBaseName());
}

bool SoundLibrary::wouldReplace(const QByteArray& source) const {
  const QString name = nameForFile(source);
  return !name.isEmpty() && userSounds_.contains(name);
}

void SoundLibrary::addFile(const QByteArray& source, bool replace,
                           std::function<void(const QString&)> done) {
  SoundFileCopy copy;
  copy.source = source;
  copy.folder = folder();
  copy.fileName = targetName(source);
  copy.replace = replace;
  if (copy.fileName.isEmpty()) {
    consoleLog(QStringLiteral("Not a name a sound can have: ") + QString::fromUtf8(source));
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    return;
  }
  // The daemon plays the first file of a stem, so a replaced sound loses
  // every file of its name, whatever their formats.
  const QString stem = QFileInfo(copy.fileName).completeBaseName();
  copy.isOldFile = [stem](const QString& entry) {
    return !entry.startsWith(QLatin1Char('.')) && SoundLibrary::isAudioFile(entry) &&
           QFileInfo(entry).completeBaseName() == stem;
  };
  const QString name = wireName(stem);
  copies_.start([this, copy = std::move(copy), name, done = std::move(done)] {
    const bool added = copySoundFile(copy);
    QMetaObject::invokeMethod(
        this,
        [this, added, name, done] {
          if (added) refresh();
          done(added ? name : QString());
        },
        Qt::QueuedConnection);
  });
}

void SoundLibrary::refresh() {
  const QString root = folder();
  QStringList names;
  QStringList packs;
  for (const QFileInfo& f : visibleEntries(root)) {
    if (f.isFile() && isAudioFile(f.fileName())) {
      if (isSoundStem(f.completeBaseName())) names.append(wireName(f.completeBaseName()));
    } else if (f.isDir()) {
      packs.append(f.absoluteFilePath());
      if (isSoundStem(f.fileName()) && isPack(f.absoluteFilePath())) {
        names.append(wireName(f.fileName()));
      }
    }
  }
  // By bytes, as the daemon picks among names; one entry per name.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // The folder and each pack, so a pack that gains its first file shows.
  const QStringList watched = watcher_.directories();
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  if (QFileInfo(root).isDir()) watcher_.addPath(root);
  if (!packs.isEmpty()) watcher_.addPaths(packs);
  if (names != userSounds_) {
    userSounds_ = names;
    emit changed();
  }
}
