#pragma once

#include <QHash>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/dialogs/AccountDialog.h"
#include "common/Home.h"
#include "mailstore/DetectedStores.h"
#include "settings/Settings.h"

class QMenu;
class QPushButton;
class QTreeWidget;

namespace feedwell::app {

// The stores of a home's profile as a list ("StoreListEditor"): local folders and online accounts,
// with Add Folder (the stores found on this machine, or a folder of the user's choosing), Add
// Account, Edit and Remove. Nothing is written until Save(); passwords typed for accounts are held
// until then and go to the desktop keyring only.
class StoreListEditor : public QWidget {
  Q_OBJECT

 public:
  explicit StoreListEditor(QWidget* parent = nullptr);

  // The home whose profile is edited (store ids relative to it, the account test and sign-in run
  // there) and where to look for the machine's stores.
  void SetHome(const Home& home, const mailstore::DetectionRoots& roots);
  // Lists `stores` as the profile holds them now; their passwords count as kept.
  void SetStores(const QVector<ProfileStore>& stores);
  QVector<ProfileStore> Stores() const;

  // The stores found on this machine that the list does not hold yet.
  std::vector<mailstore::DetectedStore> Suggestions() const;
  // Adds a local folder after checking that it holds mail or contacts; a refusal is shown in a box.
  // `label` says what it is ("Maildir"); empty: "Folder". Answers whether it was added.
  bool AddFolder(const QString& path, const QString& label = {});
  // Adds every store found that the list lacks and that holds mail or contacts; answers how many.
  int AddFoundStores();
  // Shows the account dialog for a new account, or for the selected entry (a folder is chosen anew).
  void AddAccount();
  void EditSelected();
  void RemoveSelected();

  // Keeps the typed passwords in the desktop keyring, then writes the list to the home's settings
  // file in one save. When the keyring refuses a password, says so and offers a password command
  // for that account instead; a failure answers false, and the settings file is left as it was.
  bool Save();

  // How "Other Folder..." asks for a folder; unset: the desktop's folder dialog.
  void SetFolderChooser(std::function<QString(QWidget* parent)> choose) { chooseFolder_ = std::move(choose); }
  QTreeWidget& list() const { return *list_; }
  // The menu of "Add Folder": the stores found, then "Other Folder...". Made anew on each showing.
  QMenu& addFolderMenu() const { return *addFolderMenu_; }

 signals:
  void changed();

 private:
  struct Row {
    ProfileStore store;
    QString label;
    bool passwordKept = false;  // from the profile as it was read, so the keyring is taken to hold it
  };

  void BuildControls();
  void FillAddFolderMenu();
  void ChooseOtherFolder();
  // Shows the account dialog on `row` (-1: a new account); answers whether it was accepted.
  // `method`: the sign-in method to show first; none: the entry's own.
  bool EditAccount(int row, std::optional<AccountDialog::Method> method = std::nullopt,
                   const QString& notice = {});
  void Refresh(int select = -1);
  int SelectedRow() const;
  QString Describe(const Row& row) const;
  bool Contains(const ProfileStore& store, int except = -1) const;
  void ShowError(const QString& text);

  Home home_{QString()};
  mailstore::DetectionRoots roots_;
  QVector<Row> rows_;
  QHash<QString, QString> pendingPasswords_;  // by account location, until Save()
  std::function<QString(QWidget*)> chooseFolder_;

  QTreeWidget* list_ = nullptr;
  QPushButton* addFolder_ = nullptr;
  QMenu* addFolderMenu_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace feedwell::app
