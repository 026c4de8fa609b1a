/*
 * Both auto-default and default are cleared, so the new button never acts as the dialog's default
 * for Enter.
 */
#include "app/dialogs/DialogButton.h"

namespace feedwell::app {

QPushButton* MakeDialogButton(const QString& name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace feedwell::app
