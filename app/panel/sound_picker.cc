/*
 * Keeps a combo box in step with two sources: the sound library and the stored selection. The
 * stored name decides what is selected, so user choices and finished copies write the setting
 * first, then call refresh() to rebuild the rows from it, then report through onSelected_. A
 * change in the library also goes through refresh(), but leaves the setting alone and reports only
 * when the shown sound differs.
 */
#include "app/panel/sound_picker.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalBlocker>
#include <QUrl>

#include "app/state/settings.h"
#include "app/state/sound_library.h"

namespace {

// What a picker item stands for, under ActionRole: a sound (nothing) or one
// of the two actions at the end of the list.
constexpr int ActionRole = Qt::UserRole + 1;
constexpr char AddSoundAction[] = "add";
constexpr char OpenFolderAction[] = "open";

}  // namespace

SoundPicker::SoundPicker(QComboBox* picker, std::function<void()> onSelected,
                         std::function<void()> onShownChanged)
    : picker_(picker),
      onSelected_(std::move(onSelected)),
      onShownChanged_(std::move(onShownChanged)) {
  refresh();
  indexChanged_ = QObject::connect(picker_, &QComboBox::currentIndexChanged, picker_,
                                   [this](int index) { onIndexChanged(index); });
  libraryChanged_ =
      QObject::connect(&SoundLibrary::shared(), &SoundLibrary::changed, picker_, [this] {
        // The stored sound may have come or gone with the folder's change.
        const QString before = picker_->currentData().toString();
        // This refills the list with signals blocked, so onIndexChanged() stays silent; comparing
        // the row data from before and after is what reveals a change.
        refresh();
        if (picker_->currentData().toString() != before) onShownChanged_();
      });
}

SoundPicker::~SoundPicker() {
  // Both lambdas capture this but have the picker as their context, so without these calls they
  // would stay connected for as long as the picker lives.
  QObject::disconnect(indexChanged_);
  QObject::disconnect(libraryChanged_);
}

void SoundPicker::setFileChooserForTesting(std::function<QString()> choose) {
  chooseFile_ = std::move(choose);
}

void SoundPicker::setReplaceQuestionForTesting(std::function<bool(const QString&)> ask) {
  askReplace_ = std::move(ask);
}

QList<QByteArray> SoundPicker::audioFilesIn(const QMimeData* mime) {
  QList<QByteArray> paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    // Web links and files that are not audio are skipped one by one, so a mixed drag still yields
    // its audio files, in their original order.
    if (url.isLocalFile() && SoundLibrary::isAudioFile(url.toLocalFile())) {
      paths.append(SoundLibrary::nativePath(url));
    }
  }
  return paths;
}

void SoundPicker::add(const QByteArray& source) {
  SoundLibrary& library = SoundLibrary::shared();
  const QString name = library.nameForFile(source);
  bool replace = false;
  if (library.wouldReplace(source)) {
    replace = askReplace_
                  ? askReplace_(name)
                  : QMessageBox::question(picker_->window(), tr("Replace Sound"),
                                          tr("A sound named “%1” is already in your sounds folder. "
                                             "Replace it?")
                                              .arg(name)) == QMessageBox::Yes;
    if (!replace) return;
  }
  // Copied on the library's worker, so a slow or odd file never holds up
  // the panel.
  library.addFile(source, replace,
                  [this, alive = std::weak_ptr<int>(alive_)](const QString& added) {
                    // The token is tested before any member is touched, since this may be gone by
                    // now. An empty name leaves the stored choice as it was.
                    if (alive.expired() || added.isEmpty()) return;
                    settings::setSelectedSound(added);
                    refresh();
                    onSelected_();
                  });
}

void SoundPicker::refresh() {
  // clear() and the first addItem() move the current index. Unblocked, that would reach
  // onIndexChanged(), which would store the first sound over the user's choice and call refresh()
  // again from inside this one.
  const QSignalBlocker block(picker_);
  const SoundLibrary& library = SoundLibrary::shared();
  picker_->clear();
  for (const QStringList* names : {&SoundLibrary::builtInSounds(), &library.userSounds()}) {
    // The name is also the row's user data, which findData() and currentData() work on. The
    // separator and the two actions carry none, and that tells them from sounds.
    for (const QString& name : *names) picker_->addItem(name, name);
  }
  picker_->insertSeparator(picker_->count());
  picker_->addItem(tr("Add Sound…"));
  picker_->setItemData(picker_->count() - 1, QString::fromLatin1(AddSoundAction), ActionRole);
  picker_->addItem(tr("Open Sounds Folder"));
  picker_->setItemData(picker_->count() - 1, QString::fromLatin1(OpenFolderAction), ActionRole);
  // A stored sound that is gone (its file removed, or a name that never
  // was one) shows as "default", as it plays, and the picker says why.
  const QString stored = settings::selectedSound();
  const QString shown = library.effectiveSound(stored);
  picker_->setCurrentIndex(picker_->findData(shown));
  const QString note =
      shown != stored ? tr("“%1” is no longer in your sounds folder; playing default").arg(stored)
                      : QString();
  // Set on every pass, so that an empty note clears the one left from an earlier missing sound.
  picker_->setToolTip(note);
  picker_->setAccessibleDescription(note);
}

void SoundPicker::onIndexChanged(int index) {
  // Copied out before refresh() below rebuilds the rows. Sound rows have nothing under ActionRole
  // and give an empty string here.
  const QString action = picker_->itemData(index, ActionRole).toString();
  if (action == QLatin1String(AddSoundAction) || action == QLatin1String(OpenFolderAction)) {
    // The actions are not sounds: the stored choice stays selected.
    refresh();
    if (action == QLatin1String(AddSoundAction)) {
      const QString path =
          chooseFile_ ? chooseFile_()
                      : QFileDialog::getOpenFileName(picker_->window(), tr("Add Sound"), QString(),
                                                     SoundLibrary::fileDialogFilter());
      if (!path.isEmpty()) add(SoundLibrary::nativePath(path));
    } else {
      QDesktopServices::openUrl(QUrl::fromLocalFile(SoundLibrary::folder()));
    }
    return;
  }
  const QString name = picker_->itemData(index).toString();
  // An index of -1, when nothing is selected, ends here too and must not overwrite the stored
  // sound.
  if (name.isEmpty()) return;
  settings::setSelectedSound(name);
  refresh();
  onSelected_();
}
