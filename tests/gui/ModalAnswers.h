#pragma once

// Answering the modal windows a test brings up (a dialog's exec, a message box, a wizard), from
// inside their own event loops, as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
