#pragma once

#include <QPushButton>
#include <QString>

namespace feedwell::app {

// A push button with an object name (tests and style sheets find it by that). Enter presses a
// button only while it has the focus: no button stands in as the default.
QPushButton* MakeDialogButton(const QString& name, const QString& caption, QWidget* parent);

}  // namespace feedwell::app
