#include "app/state/sound_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop/console.h"
#include "daemon/sounds/sound_names.h"
#include "protocol/facts.h"

namespace {

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isBuiltIn(std::string_view stem) {
  return SoundLibrary::builtInSounds().contains(fromView(stem));
}

// What the daemon calls a user sound whose stem is `stem`.
QString wireName(const QString& stem) {
  return QString::fromStdString(protocol::SoundNameOfStem(stem.toStdString(), isBuiltIn));
}

// The stem of a file in the sounds folder that is a sound, else empty.
QString soundStem(const QString& fileName) {
  const std::string name = fileName.toStdString();
  const std::optional<std::string_view> stem = protocol::SoundFileStem(name);
  return stem ? fromView(*stem) : QString();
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
    return f.isFile() && !soundStem(f.fileName()).isEmpty();
  });
}

}  // namespace

SoundLibrary& SoundLibrary::shared() {
  static SoundLibrary* library = new SoundLibrary;
  return *library;
}

SoundLibrary::SoundLibrary(QObject* parent) : QObject(parent) {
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
  for (std::string_view e : protocol::kAudioExtensions) patterns.append("*." + fromView(e));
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

QString SoundLibrary::nameForFile(const QString& path) const {
  return wireName(QFileInfo(path).completeBaseName());
}

bool SoundLibrary::wouldReplace(const QString& path) const {
  return userSounds_.contains(nameForFile(path));
}

QString SoundLibrary::addFile(const QString& path, bool replace) {
  const QFileInfo source(path);
  const QString stem = source.completeBaseName();
  if (!isAudioFile(path) || stem.isEmpty() || stem.startsWith(QLatin1Char('.'))) {
    consoleLog(QStringLiteral("Not an audio file: ") + path);
    return {};
  }
  QDir dir(folder());
  dir.mkpath(QStringLiteral("."));
  // The daemon plays the first file of a stem, so a replaced sound loses
  // every file of its name, whatever their formats.
  QStringList old;
  for (const QFileInfo& f : visibleEntries(dir.path())) {
    if (f.isFile() && isAudioFile(f.fileName()) && f.completeBaseName() == stem) {
      old.append(f.fileName());
    }
  }
  if (!old.isEmpty() && !replace) return {};
  // Copied under a hidden name and renamed into place, so the daemon never
  // reads half a file.
  const QString part =
      dir.filePath(QStringLiteral(".") + source.fileName() + QStringLiteral(".part"));
  QFile::remove(part);
  if (!QFile::copy(path, part)) {
    consoleLog(QStringLiteral("Could not copy ") + path + QStringLiteral(" into ") + dir.path());
    return {};
  }
  for (const QString& name : old) dir.remove(name);
  if (!dir.rename(QFileInfo(part).fileName(), source.fileName())) {
    QFile::remove(part);
    consoleLog(QStringLiteral("Could not add ") + source.fileName() + QStringLiteral(" to ") +
               dir.path());
    return {};
  }
  refresh();
  return wireName(stem);
}

void SoundLibrary::refresh() {
  const QString root = folder();
  QStringList names;
  QStringList packs;
  for (const QFileInfo& f : visibleEntries(root)) {
    if (const QString stem = soundStem(f.fileName()); f.isFile() && !stem.isEmpty()) {
      names.append(wireName(stem));
    } else if (f.isDir()) {
      packs.append(f.absoluteFilePath());
      if (isPack(f.absoluteFilePath())) names.append(wireName(f.fileName()));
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
