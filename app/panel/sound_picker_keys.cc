#include "app/panel/sound_picker_keys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QWheelEvent>

SoundPickerKeys::SoundPickerKeys(QComboBox* picker) : QObject(picker), picker_(picker) {
  picker_->installEventFilter(this);
}

bool SoundPickerKeys::isSound(int row) const {
  return !picker_->itemData(row).toString().isEmpty();
}

int SoundPickerKeys::stepFrom(int steps) const {
  int at = picker_->currentIndex();
  // With no current row, or one that is not a sound, either direction leads to the first sound.
  if (!isSound(at)) return firstOrLast(false);
  const int direction = steps < 0 ? -1 : 1;
  for (int left = steps < 0 ? -steps : steps; left > 0; --left) {
    int next = at + direction;
    while (next >= 0 && next < picker_->count() && !isSound(next)) next += direction;
    if (next < 0 || next >= picker_->count()) break;  // no further sound that way
    // Moves only once a sound is found: with sounds in rows 0 and 2 alone, a step down from 0
    // gives 2, and another stays at 2.
    at = next;
  }
  return at;
}

int SoundPickerKeys::firstOrLast(bool last) const {
  const int count = picker_->count();
  for (int k = 0; k < count; ++k) {
    const int row = last ? count - 1 - k : k;
    if (isSound(row)) return row;
  }
  return -1;
}

int SoundPickerKeys::search(const QString& text) {
  // Letters typed in quick succession make one word, as in any list.
  if (!typedAt_.isValid() || typedAt_.elapsed() > QApplication::keyboardInputInterval()) {
    typed_.clear();
  }
  // Restarted at each key, so the limit applies to the pause between letters, not to the whole
  // word.
  typedAt_.start();
  typed_ += text;
  const int count = picker_->count();
  const int current = picker_->currentIndex();
  // A new word looks past the current row, so the same letter again moves
  // on to the next sound that starts with it.
  const int from = typed_.size() == text.size() ? current + 1 : current;
  for (int k = 0; k < count; ++k) {
    // Wraps at both ends: of 5 rows, 5 becomes 0, and -1, from having no current row, becomes 4.
    const int row = ((from + k) % count + count) % count;
    if (isSound(row) && picker_->itemText(row).startsWith(typed_, Qt::CaseInsensitive)) {
      return row;
    }
  }
  return -1;
}

void SoundPickerKeys::select(int row) {
  // A row of -1 means nothing was found; passing it on would clear the selection.
  if (row >= 0 && row != picker_->currentIndex()) picker_->setCurrentIndex(row);
}

bool SoundPickerKeys::eventFilter(QObject* watched, QEvent* event) {
  // Only wheel and key events are ours, and only they are looked at before
  // the picker is asked anything: while the panel is destroyed the picker
  // still gets hide and focus events after its QComboBox part has gone.
  if (watched != picker_) return false;
  if (event->type() != QEvent::Wheel && event->type() != QEvent::KeyPress) return false;
  if (picker_->view()->isVisible()) return false;
  if (event->type() == QEvent::Wheel) {
    if (!picker_->hasFocus()) return false;  // not ours: the panel scrolls
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint delta = wheel->angleDelta();
    const int amount = delta.y() != 0 ? delta.y() : delta.x();
    if (amount != 0) select(stepFrom(amount > 0 ? -1 : 1));
    event->accept();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) {
    return false;  // Alt+Down opens the list; shortcuts go on
  }
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
      select(stepFrom(-1));
      return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
      select(stepFrom(1));
      return true;
    case Qt::Key_Home:
      select(firstOrLast(false));
      return true;
    case Qt::Key_End:
      select(firstOrLast(true));
      return true;
    default:
      break;
  }
  const QString text = key->text();
  if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) {
    return false;  // Space, Return and Escape keep their meaning
  }
  select(search(text));
  return true;
}
