/*
 * Keeps an editable copy of the profile's stores in rows_ and rebuilds the list from it after each
 * change through Refresh, which also emits changed. Folders come in from the Add Folder menu, a
 * chosen folder or AddFoundStores; each is checked by CheckedStoreRoot and refused when Contains
 * finds the same store. Accounts are added and changed through AccountDialog in EditAccount. Typed
 * passwords wait in pendingPasswords_ under the account's location. Save writes them to the
 * keyring first and the stores to the settings file only after all of them were taken.
 */
#include "app/dialogs/StoreListEditor.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/dialogs/ControlsOff.h"
#include "app/dialogs/DialogButton.h"
#include "collection/StoreProfile.h"
#include "collection/StoreSuggestions.h"
#include "common/Error.h"
#include "mailstore/imap/Passwords.h"

namespace feedwell::app {
namespace {

// The list's starting size in lines of text and average characters.
constexpr int kListLines = 7;
// The list's minimum size below grows with the font: 64 average characters wide, 7 lines high.
constexpr int kListCharacters = 64;

// "~/Maildir" for a folder below the user's home.
QString ShownPath(const QString& path) {
  const QString home = QDir::homePath();
  // With home "/home/u", "/home/u/Maildir" becomes "~/Maildir", while "/home/u2/Maildir" stays
  // whole because the slash is part of the prefix. A home of "/" is left alone, so it cannot turn
  // every path into "~".
  if (home.size() > 1 && path.startsWith(home + u'/')) return u'~' + path.mid(home.size());
  return path;
}

// The Kind column for an account: oauth2 names its provider when one is set; otherwise a password
// command is named before the keyring.
QString SignInWords(const ProfileStore& store) {
  if (store.signIn == u"oauth2") {
    const QString provider =
        store.oauthProvider.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(store.oauthProvider);
    return QStringLiteral("Online account, OAuth2 sign-in%1").arg(provider);
  }
  if (!store.passwordCommand.isEmpty()) return QStringLiteral("Online account, password command");
  return QStringLiteral("Online account, password in the keyring");
}

}  // namespace

StoreListEditor::StoreListEditor(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StoreListEditor"));
  BuildControls();
}

void StoreListEditor::BuildControls() {
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lvStores"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Store"), QStringLiteral("Kind")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(true);
  const QFontMetrics metrics = fontMetrics();
  list_->setMinimumSize(metrics.averageCharWidth() * kListCharacters, metrics.lineSpacing() * kListLines);

  addFolder_ = MakeDialogButton(QStringLiteral("btnAddFolder"), QStringLiteral("Add &Folder"), this);
  // The button opens this menu instead of sending clicked; the menu is filled on aboutToShow, so
  // its suggestions match the list at that moment.
  addFolderMenu_ = new QMenu(addFolder_);
  addFolderMenu_->setObjectName(QStringLiteral("mnuAddFolder"));
  addFolder_->setMenu(addFolderMenu_);
  QPushButton* addAccount =
      MakeDialogButton(QStringLiteral("btnAddAccount"), QStringLiteral("Add &Account..."), this);
  edit_ = MakeDialogButton(QStringLiteral("btnEdit"), QStringLiteral("&Edit..."), this);
  remove_ = MakeDialogButton(QStringLiteral("btnRemove"), QStringLiteral("&Remove"), this);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {addFolder_, addAccount, edit_, remove_}) buttons->addWidget(button);
  buttons->addStretch(1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(list_, 1);
  row->addLayout(buttons);

  connect(addFolderMenu_, &QMenu::aboutToShow, this, &StoreListEditor::FillAddFolderMenu);
  connect(addAccount, &QPushButton::clicked, this, &StoreListEditor::AddAccount);
  connect(edit_, &QPushButton::clicked, this, &StoreListEditor::EditSelected);
  connect(remove_, &QPushButton::clicked, this, &StoreListEditor::RemoveSelected);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &StoreListEditor::EditSelected);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    edit_->setEnabled(SelectedRow() >= 0);
    remove_->setEnabled(SelectedRow() >= 0);
  });
  // With no rows yet, Refresh turns Edit and Remove off from the start.
  Refresh();
}

void StoreListEditor::SetHome(const Home& home, const mailstore::DetectionRoots& roots) {
  // Nothing is redrawn here; rows already shown keep paths resolved against the previous home
  // until the next Refresh.
  home_ = home;
  roots_ = roots;
}

void StoreListEditor::SetStores(const QVector<ProfileStore>& stores) {
  rows_.clear();
  pendingPasswords_.clear();
  // Rows from the profile have no label and count their password as kept; passwords typed for the
  // old rows are dropped.
  for (const ProfileStore& store : stores) rows_.append({store, {}, true});
  Refresh();
}

QVector<ProfileStore> StoreListEditor::Stores() const {
  QVector<ProfileStore> stores;
  for (const Row& row : rows_) stores.append(row.store);
  return stores;
}

std::vector<mailstore::DetectedStore> StoreListEditor::Suggestions() const {
  // The current stores are passed in, so stores already listed are not suggested again.
  return SuggestLocalStores(home_, roots_, Stores());
}

void StoreListEditor::FillAddFolderMenu() {
  addFolderMenu_->clear();
  for (const mailstore::DetectedStore& found : Suggestions()) {
    QAction* action =
        addFolderMenu_->addAction(QStringLiteral("%1 - %2").arg(found.label, ShownPath(found.path)));
    // `found` is captured by value because the action outlives this loop.
    connect(action, &QAction::triggered, this, [this, found] { AddFolder(found.path, found.label); });
  }
  // The separator appears only when at least one store was suggested.
  if (!addFolderMenu_->isEmpty()) addFolderMenu_->addSeparator();
  QAction* other = addFolderMenu_->addAction(QStringLiteral("Other Folder..."));
  other->setObjectName(QStringLiteral("actOtherFolder"));
  connect(other, &QAction::triggered, this, &StoreListEditor::ChooseOtherFolder);
}

void StoreListEditor::ChooseOtherFolder() {
  const QString chosen = chooseFolder_
                             ? chooseFolder_(this)
                             : QFileDialog::getExistingDirectory(
                                   this, QStringLiteral("Mail or Contacts Folder"), QDir::homePath());
  // An empty answer means the chooser was cancelled.
  if (!chosen.isEmpty()) AddFolder(chosen);
}

bool StoreListEditor::AddFolder(const QString& path, const QString& label) {
  ProfileStore store;
  try {
    // CheckedStoreRoot throws Error for a folder that holds no mail or contacts; its storeId
    // becomes the row's location.
    store = ProfileStore::At(CheckedStoreRoot(home_, path).storeId);
  } catch (const Error& e) {
    ShowError(e.message());
    return false;
  }
  if (Contains(store)) {
    ShowError(QStringLiteral("\"%1\" is in the list already.").arg(QDir::cleanPath(path)));
    return false;
  }
  // A folder row keeps its label and has no password to keep.
  rows_.append({store, label, false});
  Refresh(static_cast<int>(rows_.size()) - 1);
  return true;
}

int StoreListEditor::AddFoundStores() {
  int added = 0;
  for (const mailstore::DetectedStore& found : Suggestions()) {
    try {
      const ProfileStore store = ProfileStore::At(CheckedStoreRoot(home_, found.path).storeId);
      // Contains also sees rows added earlier in this loop, so two suggestions for the same store
      // add one row.
      if (Contains(store)) continue;
      rows_.append({store, found.label, false});
      ++added;
    } catch (const Error&) {
      // Found, but not a store this program reads: not offered.
    }
  }
  // Selects the first row, not the first added one, when anything was added; otherwise nothing
  // stays selected.
  Refresh(added > 0 ? 0 : -1);
  return added;
}

void StoreListEditor::AddAccount() {
  EditAccount(-1);
}

void StoreListEditor::EditSelected() {
  const int row = SelectedRow();
  if (row < 0) return;
  if (IsOnlineAccount(rows_[row].store)) {
    EditAccount(row);
    return;
  }
  // A folder has nothing to edit but where it is: choose it anew.
  const QString chosen = chooseFolder_ ? chooseFolder_(this)
                                       : QFileDialog::getExistingDirectory(
                                             this, QStringLiteral("Mail or Contacts Folder"),
                                             QDir(home_.dir()).absoluteFilePath(rows_[row].store.location));
  if (chosen.isEmpty()) return;
  try {
    const ProfileStore store = ProfileStore::At(CheckedStoreRoot(home_, chosen).storeId);
    // The row being edited is left out of the check, so choosing its own folder again is not
    // called a duplicate.
    if (Contains(store, row))
      throw Error(QStringLiteral("\"%1\" is in the list already.").arg(QDir::cleanPath(chosen)));
    // The label is cleared, so the row shows "Folder" from now on.
    rows_[row] = {store, {}, false};
  } catch (const Error& e) {
    ShowError(e.message());
    return;
  }
  Refresh(row);
}

bool StoreListEditor::EditAccount(int row, std::optional<AccountDialog::Method> method,
                                  const QString& notice) {
  AccountDialog dialog(home_, this);
  const bool existing = row >= 0;
  if (existing) {
    const Row& current = rows_[row];
    // The dialog is told a password exists when the profile had one or one is waiting from an
    // earlier edit.
    dialog.SetEntry(current.store,
                    current.passwordKept || pendingPasswords_.contains(current.store.location));
  }
  if (method) dialog.ShowMethod(*method);
  dialog.SetNotice(notice);
  // A cancelled dialog leaves the rows and waiting passwords as they were.
  if (dialog.exec() != QDialog::Accepted) return false;

  ProfileStore store = dialog.Entry();
  if (Contains(store, row)) {
    ShowError(QStringLiteral("%1 is in the list already.").arg(AccountOf(store).StoreName()));
    return false;
  }
  QString previous;
  bool kept = false;
  if (existing) {
    previous = rows_[row].store.location;
    // The keyring's password counts as kept only while the location stays the same: moving an
    // account from address A to B clears it, since the keyring holds it under A.
    kept = rows_[row].passwordKept && previous == store.location;
    rows_[row].store = store;
    rows_[row].passwordKept = kept;
  } else {
    rows_.append({store, {}, false});
    // A new account's row index is its place at the end; `previous` stays empty for it.
    row = static_cast<int>(rows_.size()) - 1;
  }
  // A password waits under the address it was typed for; without a new one, the one typed for this
  // address before stays.
  if (const std::optional<QString> password = dialog.TypedPassword()) {
    pendingPasswords_.remove(previous);
    pendingPasswords_.insert(store.location, *password);
  } else if (store.signIn == u"oauth2" || !store.passwordCommand.isEmpty()) {
    pendingPasswords_.remove(previous);
  }
  Refresh(row);
  return true;
}

void StoreListEditor::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0) return;
  // Only the waiting password is dropped; the keyring is not touched.
  pendingPasswords_.remove(rows_[row].store.location);
  rows_.removeAt(row);
  // Selects the row that moved into the removed one's place, or the new last row, or nothing when
  // the list is now empty.
  Refresh(std::min(row, static_cast<int>(rows_.size()) - 1));
}

bool StoreListEditor::Save() {
  bool saved = false;
  int refusedRow = -1;
  QString refusal;
  {
    // The scope ends before any message box, so controls are back on before the user is asked
    // anything.
    const ControlsOff off(window());
    // Stops at the first refused password, so later rows keep theirs waiting.
    for (int row = 0; row < rows_.size() && refusedRow < 0; ++row) {
      const ProfileStore& store = rows_[row].store;
      const auto pending = pendingPasswords_.constFind(store.location);
      if (pending == pendingPasswords_.constEnd()) continue;
      try {
        mailstore::imap::WriteKeyringPassword(AccountOf(store), *pending);
        // Erased only after the keyring took it, so another Save does not write it again.
        pendingPasswords_.erase(pending);
        rows_[row].passwordKept = true;
      } catch (const Error& e) {
        refusedRow = row;
        refusal = e.message();
      }
    }
    // The settings file is written only when every waiting password was taken, so a refusal leaves
    // the file as it was.
    if (refusedRow < 0) {
      try {
        UpdateSettingsFile(home_.GetSettingsFileName(),
                           [this](SettingsFile& file) { file.WriteStores(Stores()); });
        saved = true;
      } catch (const Error& e) {
        refusal = e.message();
      }
    }
  }
  if (saved) return true;
  // No refused row means the settings file itself failed.
  if (refusedRow < 0) {
    ShowError(refusal);
    return false;
  }

  // No keyring: the password has nowhere to go, so offer the other way to give it.
  const QString name = AccountOf(rows_[refusedRow].store).StoreName();
  QMessageBox box(
      QMessageBox::Warning, QStringLiteral("Feedwell"),
      QStringLiteral("%1%2.\n\nFeedwell keeps passwords in the desktop keyring only. Give the account "
                     "a password command instead: a command that prints the password, such as "
                     "\"pass show mail\".")
          .arg(refusal.left(1).toUpper(), refusal.mid(1)),
      QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("KeyringRefused"));
  QPushButton* useCommand =
      box.addButton(QStringLiteral("Use a Password Command..."), QMessageBox::AcceptRole);
  useCommand->setObjectName(QStringLiteral("btnUseCommand"));
  box.setDefaultButton(useCommand);
  box.exec();
  // Cancel or the close box leaves the password waiting and answers false.
  if (box.clickedButton() != useCommand) return false;
  // Once the account gets a password command and no new password, its waiting password is dropped
  // in EditAccount, so the Save that follows does not meet the same refusal for it.
  if (!EditAccount(refusedRow, AccountDialog::PasswordCommand,
                   QStringLiteral("The desktop keyring did not take the password of %1. Give a command that "
                                  "prints it, and Feedwell runs it whenever it signs in.")
                       .arg(name)))
    return false;
  // Each further refusal goes through the box and the dialog again, so the recursion ends only
  // when something is saved, fails or is cancelled.
  return Save();
}

void StoreListEditor::Refresh(int select) {
  // Clearing loses the selection; `select` restores it by index.
  list_->clear();
  for (const Row& row : rows_) {
    auto* item = new QTreeWidgetItem(list_);
    if (IsOnlineAccount(row.store)) {
      QString name = row.store.location;
      // AccountOf may throw Error; the raw location is then shown.
      try {
        name = AccountOf(row.store).StoreName();
      } catch (const Error&) {
      }
      item->setText(0, name);
      item->setText(1, SignInWords(row.store));
    } else {
      // A folder is shown as its cleaned absolute path under the home, shortened with "~".
      item->setText(0, ShownPath(QDir::cleanPath(QDir(home_.dir()).absoluteFilePath(row.store.location))));
      item->setText(1, row.label.isEmpty() ? QStringLiteral("Folder") : row.label);
    }
    item->setToolTip(0, row.store.location);
  }
  // An index out of range leaves nothing selected.
  if (select >= 0 && select < list_->topLevelItemCount()) list_->setCurrentItem(list_->topLevelItem(select));
  edit_->setEnabled(SelectedRow() >= 0);
  remove_->setEnabled(SelectedRow() >= 0);
  // Sent on every rebuild, including the ones from SetStores and a refused edit's unchanged rows.
  emit changed();
}

int StoreListEditor::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  // -1 when nothing is selected.
  return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

bool StoreListEditor::Contains(const ProfileStore& store, int except) const {
  const QDir home(home_.dir());
  for (int i = 0; i < rows_.size(); ++i) {
    if (i == except) continue;
    const ProfileStore& other = rows_[i].store;
    // Folders and accounts are never taken for each other.
    if (IsOnlineAccount(store) != IsOnlineAccount(other)) continue;
    // Accounts match by location regardless of case; folders match by resolved path, so "Mail" and
    // "./Mail/" name the same store.
    const bool same = IsOnlineAccount(store)
                          ? store.location.compare(other.location, Qt::CaseInsensitive) == 0
                          : QDir::cleanPath(home.absoluteFilePath(store.location)) ==
                                QDir::cleanPath(home.absoluteFilePath(other.location));
    if (same) return true;
  }
  return false;
}

void StoreListEditor::ShowError(const QString& text) {
  QMessageBox::warning(this, QStringLiteral("Feedwell"), text);
}

}  // namespace feedwell::app
