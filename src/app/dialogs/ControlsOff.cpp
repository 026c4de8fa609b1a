/*
 * Turns off each enabled button, edit, combo box, spin box and item view below the window, and the
 * destructor turns back on only those it turned off.
 */
#include "app/dialogs/ControlsOff.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>

namespace feedwell::app {

ControlsOff::ControlsOff(QWidget* window) {
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget);
    // Controls already off are not recorded, so they stay off afterwards.
    if (!control || !widget->isEnabled()) continue;
    widget->setEnabled(false);
    off_.append(widget);
  }
}

ControlsOff::~ControlsOff() {
  // A widget deleted while off leaves a null QPointer, which is skipped.
  for (const QPointer<QWidget>& widget : off_) {
    if (widget) widget->setEnabled(true);
  }
}

}  // namespace feedwell::app
