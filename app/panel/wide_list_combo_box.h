// WideListComboBox: a combo box whose open list is as wide as its widest
// entry, however narrow the closed box, so that no entry is cut short; it
// stays within the screen (an entry wider than that is elided) and, when it
// would run past the screen's right edge, moves left.
//
// Main thread only.
#ifndef QUIMBLE_APP_PANEL_WIDE_LIST_COMBO_BOX_H_
#define QUIMBLE_APP_PANEL_WIDE_LIST_COMBO_BOX_H_

#include <QComboBox>

class WideListComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  void showPopup() override;
};

#endif  // QUIMBLE_APP_PANEL_WIDE_LIST_COMBO_BOX_H_
