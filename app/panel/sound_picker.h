// The panel's sound picker: the built-in sounds, then the user's own sounds
// and packs (following their folder live), then "Add Sound…" and "Open
// Sounds Folder". Adding a sound, from the file dialog or from audio files
// dropped on the panel, copies it into the folder, after asking before it
// replaces a sound of the same name, and selects it. A stored sound that is
// gone shows as "default", and the picker's tooltip says why.
//
// The panel owns the combo box and lays it out; this fills it and acts on
// it. Main thread only.
#ifndef QUIMBLE_APP_PANEL_SOUND_PICKER_H_
#define QUIMBLE_APP_PANEL_SOUND_PICKER_H_

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QMimeData;

class SoundPicker {
  // The texts are the panel's, in its translation context.
  Q_DECLARE_TR_FUNCTIONS(ContentView)

 public:
  // Fills `picker` and follows it and the sounds folder from now on.
  // `onSelected` runs once the user chose or added a sound, which is then
  // stored; `onShownChanged` once a change of the folder made the picker
  // show another sound than before.
  SoundPicker(QComboBox* picker, std::function<void()> onSelected,
              std::function<void()> onShownChanged);
  ~SoundPicker();
  SoundPicker(const SoundPicker&) = delete;
  SoundPicker& operator=(const SoundPicker&) = delete;

  // Fills the picker from the library, keeping the stored choice selected,
  // with its signals blocked.
  void refresh();

  // Copies the audio file at `source` (its path as the file system has it)
  // into the sounds folder, asking before it replaces a sound of the same
  // name, then selects it. The copy runs off the main thread; the sound is
  // selected once it is in.
  void add(const QByteArray& source);

  // The audio files among what is being dragged, as local paths.
  static QList<QByteArray> audioFilesIn(const QMimeData* mime);

  // Stand-ins for the file dialog of "Add Sound…" (returns the chosen path,
  // empty for none) and for the question before replacing a sound.
  void setFileChooserForTesting(std::function<QString()> choose);
  void setReplaceQuestionForTesting(std::function<bool(const QString& name)> ask);

 private:
  void onIndexChanged(int index);

  QComboBox* const picker_;
  // Dropped with this object: the picker outlives it a little in the
  // panel's destruction.
  QMetaObject::Connection indexChanged_;
  QMetaObject::Connection libraryChanged_;
  std::function<void()> onSelected_;
  std::function<void()> onShownChanged_;
  std::function<QString()> chooseFile_;
  std::function<bool(const QString&)> askReplace_;
  // Expires with this object, so a copy that ends later selects nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

#endif  // QUIMBLE_APP_PANEL_SOUND_PICKER_H_
