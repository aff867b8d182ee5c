/*
 * Turns start at login on by writing a desktop entry into the user's autostart folder, and off by
 * deleting it. No other state is kept: the file's presence is the setting. Enabling first checks
 * that the program's path can be written as one line, then creates the folder, escapes the path
 * for Exec and replaces the file in one step.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/desktop/app_identity.h"
#include "app/desktop/console.h"
#include "app/desktop/xdg_autostart.h"

namespace autostart {
namespace {

QString& programOverride() {
  static QString* p = new QString;
  return *p;
}

bool hasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  }
  return false;
}

}  // namespace

QString entryPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, as the XDG base directory rules require.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
    config = QDir::homePath() + QStringLiteral("/.config");
  }
  return config + QStringLiteral("/autostart/") + QLatin1String(app_identity::DesktopId) +
         QStringLiteral(".desktop");
}

bool isEnabled() { return QFileInfo::exists(entryPath()); }

QString execValue(const QString& program) {
  // Exec's own rules: a field code is '%', so a literal one is doubled; an
  // argument with a space or a reserved character is double-quoted, with '"',
  // '`', '$' and '\' backslash-escaped inside the quotes. Then the value is a
  // desktop-file string, whose own escape doubles every backslash.
  QString arg = program;
  arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool quote = false;
  for (QChar c : arg) quote = quote || reserved.contains(c);
  if (quote) {
    QString quoted;
    for (QChar c : arg) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
          c == QLatin1Char('\\')) {
        quoted += QLatin1Char('\\');
      }
      quoted += c;
    }
    arg = QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  // Must come last, so that it also doubles the backslashes added by the quoting above. For
  // example, /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b"; a literal backslash ends up as
  // four.
  arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return arg;
}

QString program() {
  if (!programOverride().isEmpty()) return programOverride();
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  const QString onPath =
      QStandardPaths::findExecutable(QLatin1String(app_identity::InstalledProgram));
  // The bare name is used only if PATH leads to this very executable once symlinks are resolved;
  // otherwise the entry would start a different copy.
  if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self) {
    return QLatin1String(app_identity::InstalledProgram);
  }
  return self.isEmpty() ? QCoreApplication::applicationFilePath() : self;
}

void setProgramForTesting(const QString& program) { programOverride() = program; }

QString unavailableReason() {
  // The entry is read line by line, so a line feed in the path would end the Exec value early.
  if (!hasControlCharacter(program())) return {};
  return QCoreApplication::translate("QuimbleApp",
                                     "the app's path holds a line break or another control "
                                     "character");
}

bool setEnabled(bool enabled) {
  const QString path = entryPath();
  if (!enabled) {
    // An entry that is already absent counts as success. Removal comes before the path check, so
    // it works even for a program that could not be enabled.
    if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
    consoleLog(QStringLiteral("Failed to remove the autostart entry %1.").arg(path));
    return false;
  }
  if (const QString why = unavailableReason(); !why.isEmpty()) {
    consoleLog(QStringLiteral("Not writing the autostart entry %1: %2.").arg(path, why));
    return false;
  }
  if (!QDir().mkpath(QFileInfo(path).path())) {
    consoleLog(QStringLiteral("Failed to create the folder of the autostart entry %1.").arg(path));
    return false;
  }
  // Both values go into one arg() call, which substitutes in a single pass. With chained calls, a
  // path containing %2 would have the icon name inserted into it.
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Quimble\n"
                            "Comment=Plays a sound when you slap your laptop\n"
                            "Exec=%1\n"
                            "Icon=%2\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(execValue(program()), QLatin1String(app_identity::DesktopId));
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
  // earlier entry as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
    consoleLog(
        QStringLiteral("Failed to write the autostart entry %1: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

}  // namespace autostart
