#pragma once

// Whether a window gives every caption the room it asks for.
#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace feedwell::test {

// Each caption (label, check box, button, group title) that does not get the room it asks for,
// and each widget that reaches beyond its parent, by objectName. A label that wraps needs its
// longest word across and, at the width it has, all its lines down.
inline QStringList ClippedCaptions(QWidget& window) {
  QStringList clipped;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    QString caption;
    auto* label = qobject_cast<QLabel*>(w);
    if (label) caption = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) caption = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) caption = group->title();
    if (caption.isEmpty()) continue;
    // A group box asks for its contents too; its title is what must fit.
    QSize needed = qobject_cast<QGroupBox*>(w) ? w->minimumSizeHint() : w->sizeHint();
    if (label && label->wordWrap())
      needed = QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()));
    if (w->width() < needed.width() || w->height() < needed.height())
      clipped << QStringLiteral("%1 is %2x%3, needs %4x%5")
                     .arg(w->objectName())
                     .arg(w->width())
                     .arg(w->height())
                     .arg(needed.width())
                     .arg(needed.height());
    if (!w->parentWidget()->rect().contains(w->geometry()))
      clipped << w->objectName() + QStringLiteral(" reaches beyond its parent");
  }
  return clipped;
}

// With $FEEDWELL_SCREENSHOTS set, saves what `window` shows there as NAME.png, to be looked at.
inline void SaveScreenshot(QWidget& window, const QString& name) {
  const QString folder = qEnvironmentVariable("FEEDWELL_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  window.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

}  // namespace feedwell::test
