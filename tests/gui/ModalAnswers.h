#pragma once

// Answering the modal windows a test brings up (a dialog's exec, a message box, a wizard), from
// inside their own event loops, as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace feedwell::test {

// Runs `action` on the next modal window that comes up, so that a test can answer it; the action
// runs inside that window's event loop. A window that is modal at the call counts only once it has
// closed and comes up again.
inline void OnNextModal(std::function<void(QWidget*)> action) {
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  auto left = std::make_shared<bool>(before.isNull());
  QObject::connect(timer, &QTimer::timeout, [timer, before, left, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!*left) {
      if (modal == before && before && before->isVisible()) return;
      *left = true;
    }
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}

inline void Click(QWidget* window, const char* button) {
  QPushButton* b = window->findChild<QPushButton*>(QLatin1String(button));
  ASSERT_NE(b, nullptr) << button;
  b->click();
}

// Types `text` into the line edit `name` of `window`, replacing what it held, key by key.
inline void Type(QWidget* window, const char* name, const QString& text) {
  auto* edit = window->findChild<QLineEdit*>(QLatin1String(name));
  ASSERT_NE(edit, nullptr) << name;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Answers the next message box with `answer` and hands over its text (empty until then).
inline std::shared_ptr<QString> AnswerNextBox(QMessageBox::StandardButton answer) {
  auto text = std::make_shared<QString>();
  OnNextModal([text, answer](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      ADD_FAILURE() << "expected a message box, got " << modal->objectName().toStdString();
      modal->close();
      return;
    }
    *text = box->text();
    if (QAbstractButton* button = box->button(answer)) {
      button->click();
    } else {
      box->close();
    }
  });
  return text;
}

}  // namespace feedwell::test
