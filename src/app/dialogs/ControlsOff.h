#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace feedwell::app {

// Turns the input controls below `window` (buttons, edits, boxes) off for as long as it lives and
// back on as they were, while a long step runs with the window still painting. Labels stay as they
// are, so a progress text is read in full and a link in it can be followed.
class ControlsOff {
 public:
  explicit ControlsOff(QWidget* window);
  ~ControlsOff();
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  QList<QPointer<QWidget>> off_;
};

}  // namespace feedwell::app
