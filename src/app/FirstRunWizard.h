#pragma once

#include <QWizard>
#include <functional>

#include "common/Home.h"
#include "mailstore/DetectedStores.h"

class QLabel;
class QLineEdit;

namespace feedwell::app {

class StoreListEditor;

// The first run ("FirstRunWizard"), for a home that does not exist yet. Its first page
// ("HomePage") creates the home, as `feedwell init` does, at the home the program was given or at a
// folder the user picks (a folder that is already a home is opened as it is, never changed); its
// second ("StoresPage") adds the mail stores: those found on this machine, folders of the user's
// choosing and online accounts. Cancel on the first page leaves everything as it was.
class FirstRunWizard : public QWizard {
  Q_OBJECT

 public:
  enum PageId { kHomePage, kStoresPage };

  FirstRunWizard(const Home& home, const mailstore::DetectionRoots& roots, QWidget* parent = nullptr);

  // The home to open: the one created or chosen once the first page is passed; else the one given.
  const Home& chosenHome() const { return chosen_; }

  // How "Choose..." asks for a folder; unset: the desktop's folder dialog.
  void SetFolderChooser(std::function<QString(QWidget* parent)> choose);
  StoreListEditor& storeList() const;

 private:
  Home chosen_;
};

}  // namespace feedwell::app
