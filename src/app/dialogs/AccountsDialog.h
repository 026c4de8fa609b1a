#pragma once

#include <QDialog>

#include "common/Home.h"
#include "mailstore/DetectedStores.h"

namespace feedwell::app {

class StoreListEditor;

// The stores of the home's profile ("AccountsDialog"), reached from the configuration dialog: the
// list with Add, Edit and Remove; OK keeps the typed passwords in the keyring and writes the list to
// the settings file, then closes; Cancel changes nothing.
class AccountsDialog : public QDialog {
  Q_OBJECT

 public:
  // Reads the profile of `home`; raises Error when its settings file cannot be read.
  AccountsDialog(const Home& home, const mailstore::DetectionRoots& roots, QWidget* parent = nullptr);

  StoreListEditor& editor() const { return *editor_; }

  void accept() override;

 private:
  StoreListEditor* editor_ = nullptr;
};

}  // namespace feedwell::app
