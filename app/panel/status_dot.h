// StatusDot: the panel's small round status light. Its colour is kept in the
// "color" property, so it can be read back like any other widget state.
// GUI thread only.
#ifndef QUIMBLE_APP_PANEL_STATUS_DOT_H_
#define QUIMBLE_APP_PANEL_STATUS_DOT_H_

#include <QColor>
#include <QWidget>

class StatusDot : public QWidget {
 public:
  explicit StatusDot(QWidget* parent = nullptr);

  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

#endif  // QUIMBLE_APP_PANEL_STATUS_DOT_H_
