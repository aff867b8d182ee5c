// Keeps the closed sound picker's wheel and keys among the sounds.
//
// A combo box lets the wheel, the arrow and page keys, Home, End and typed
// letters select any enabled row. The picker's last rows are actions ("Add
// Sound…", "Open Sounds Folder"), and landing on one by scrolling or typing
// would open a dialog nobody asked for. This filter takes those events while
// the list is closed and moves between the rows that hold a sound (a
// non-empty Qt::UserRole value) only; the open list, and the wheel when the
// picker has no focus, are left to the combo box and its other filters.
//
// Main thread only. It is a child of the picker it filters.
#ifndef QUIMBLE_APP_PANEL_SOUND_PICKER_KEYS_H_
#define QUIMBLE_APP_PANEL_SOUND_PICKER_KEYS_H_

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QComboBox;

class SoundPickerKeys : public QObject {
  Q_OBJECT

 public:
  explicit SoundPickerKeys(QComboBox* picker);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The sound row `steps` sound rows away from the current one, stopping at
  // the first and the last; -1 when there is no sound row at all.
  int stepFrom(int steps) const;
  int firstOrLast(bool last) const;
  // The next sound row whose name starts with what was typed lately.
  int search(const QString& text);
  bool isSound(int row) const;
  void select(int row);

  QComboBox* picker_;
  QString typed_;
  QElapsedTimer typedAt_;
};

#endif  // QUIMBLE_APP_PANEL_SOUND_PICKER_KEYS_H_
