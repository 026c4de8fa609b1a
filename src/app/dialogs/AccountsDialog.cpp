/*
 * Builds the stores dialog: an introduction line, a StoreListEditor filled with the home's profile
 * stores, and Cancel and OK below it. OK closes the dialog only when the editor's Save reports
 * success; Cancel goes straight to reject.
 */
#include "app/dialogs/AccountsDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/StoreListEditor.h"
#include "collection/StoreProfile.h"

namespace feedwell::app {
namespace {

// The narrowest the two buttons get; longer captions and larger fonts widen them.
constexpr int kButtonMinimumWidth = 75;

}  // namespace

AccountsDialog::AccountsDialog(const Home& home, const mailstore::DetectionRoots& roots, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("AccountsDialog"));
  setWindowTitle(QStringLiteral("Mail Stores and Accounts"));

  auto* intro = new QLabel(
      QStringLiteral("Feedwell reads mail and contacts from these folders and online accounts; it never "
                     "changes them. The folder picker lists their folders."),
      this);
  intro->setObjectName(QStringLiteral("lblIntro"));
  intro->setWordWrap(true);
  editor_ = new StoreListEditor(this);
  editor_->SetHome(home, roots);
  // The editor needs the home and detection roots before it is given the stores to list.
  editor_->SetStores(ProfileStores(home));

  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // Neither button is auto-default, so Enter typed in the editor never closes the dialog.
  cancel->setAutoDefault(false);
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {cancel, ok}) {
    button->setMinimumWidth(kButtonMinimumWidth);
    buttons->addWidget(button);
  }
  auto* column = new QVBoxLayout(this);
  column->addWidget(intro);
  // Stretch factor 1 gives the editor all the extra height when the dialog is resized.
  column->addWidget(editor_, 1);
  column->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &AccountsDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &AccountsDialog::reject);
}

// When Save returns false the dialog stays open, so the list is not lost.
void AccountsDialog::accept() {
  if (editor_->Save()) QDialog::accept();
}

}  // namespace feedwell::app
