/*
 * Builds the two pages of the first-run wizard and ties them to one Home that the wizard owns.
 * HomePage reads a folder from its line edit and sorts it with StateOf. When the user presses
 * Commit or Finish, it creates an absent home, refuses a damaged one or accepts a ready one, and
 * only then writes it into the wizard's chosen home. StoresPage holds a reference to that same
 * home and reads it in initializePage, so it works on whatever HomePage committed. A ready home
 * ends the wizard on the first page. A created one leads on to the stores page, whose validatePage
 * saves the editor's list.
 */
#include "app/FirstRunWizard.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>

#include "app/dialogs/StoreListEditor.h"
#include "collection/StoreProfile.h"
#include "common/Error.h"
#include "common/HomeCreation.h"

namespace feedwell::app {
namespace {

// Plain text keeps a folder name with markup characters from being rendered, and word wrap lets
// long notes fold to the page width.
QLabel* WrappedLabel(const QString& name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Where the home goes: the one the program was given, or a folder the user picks.
class HomePage : public QWizardPage {
 public:
  // `chosen` is the wizard's own Home and is written only by a successful validatePage. `given` is
  // copied so the note can compare every typed folder against it.
  HomePage(const Home& given, Home& chosen, QWidget* parent)
      : QWizardPage(parent), given_(given), chosen_(chosen) {
    setObjectName(QStringLiteral("HomePage"));
    setTitle(QStringLiteral("Welcome to Feedwell"));
    // Commit shows while the typed folder still has to be created; Finish shows when it is a home
    // already and the wizard ends here, as ShowNote decides.
    setButtonText(QWizard::CommitButton, QStringLiteral("&Create Home"));
    setButtonText(QWizard::FinishButton, QStringLiteral("&Open Home"));
    auto* intro = WrappedLabel(
        QStringLiteral("lblHomeIntro"),
        QStringLiteral("Feedwell keeps the templates of its page, the page it makes (with its feeds and the "
                       "sender pictures) and its settings in a home folder. There is none yet; Feedwell can "
                       "create one here:"),
        this);
    path_ = new QLineEdit(QDir::toNativeSeparators(given.dir()), this);
    path_->setObjectName(QStringLiteral("edtHome"));
    auto* choose = new QPushButton(QStringLiteral("C&hoose..."), this);
    choose->setObjectName(QStringLiteral("btnChooseHome"));
    note_ = WrappedLabel(QStringLiteral("lblHomeNote"), {}, this);
    auto* row = new QHBoxLayout;
    row->addWidget(path_, 1);
    row->addWidget(choose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(intro);
    column->addLayout(row);
    column->addWidget(note_);
    column->addStretch(1);
    connect(choose, &QPushButton::clicked, this, [this] {
      // A chooser set through SetFolderChooser replaces the desktop dialog. An empty answer, as
      // from Cancel, leaves the typed path untouched.
      const QString picked =
          choose_ ? choose_(this)
                  : QFileDialog::getExistingDirectory(this, QStringLiteral("Home Folder"), QDir::homePath());
      if (!picked.isEmpty()) path_->setText(QDir::toNativeSeparators(picked));
    });
    // Each edit sorts the folder again, which may switch the page between commit and final, and
    // asks the wizard to re-read isComplete, so Next is off for a blank path.
    connect(path_, &QLineEdit::textChanged, this, [this] {
      ShowNote();
      emit completeChanged();
    });
    // Sets the commit or final state for the starting path before the wizard first shows the page.
    ShowNote();
  }

  void SetFolderChooser(std::function<QString(QWidget*)> choose) { choose_ = std::move(choose); }

  bool isComplete() const override { return !path_->text().trimmed().isEmpty(); }
  // -1 makes this the last page, so a folder that was a home already opens without the stores
  // page. After this page creates a home, StateOf reports Ready, and created_ is what keeps the
  // stores page next.
  int nextId() const override {
    return !created_ && StateOf(Typed()) == HomeState::Ready ? -1 : FirstRunWizard::kStoresPage;
  }

  // Any Error, from a damaged folder or from CreateHome, is shown in a box and keeps the user on
  // the page. chosen_ changes only on success, so leaving before that leaves the given home in
  // place.
  bool validatePage() override {
    const Home home = Typed();
    try {
      switch (StateOf(home)) {
        case HomeState::Ready:
          break;
        case HomeState::Damaged:
          throw Error(
              QStringLiteral("\"%1\" holds Feedwell's files (settings, table or Data/) but no templates, "
                             "so it is left as it is. Put its Templates/ folder back, or choose an "
                             "empty folder.")
                  .arg(home.dir()));
        case HomeState::Absent:
          CreateHome(home);
          created_ = true;
          break;
      }
    } catch (const Error& e) {
      QMessageBox::critical(this, QStringLiteral("Feedwell"), e.message());
      return false;
    }
    chosen_ = home;
    return true;
  }

 private:
  // Trims the text, turns native separators into '/', makes the path absolute against the current
  // directory and cleans it. For example, "feeds/./home/" typed with the current directory at
  // /home/u gives /home/u/feeds/home. The program name always comes from the given home.
  Home Typed() const {
    return Home(QDir::cleanPath(QDir(QDir::fromNativeSeparators(path_->text().trimmed())).absolutePath()),
                given_.programName());
  }

  void ShowNote() {
    const Home home = Typed();
    // A home that is there already is opened, so this is the last page then. The wizard asks
    // again which buttons to show when these change.
    const bool ready = StateOf(home) == HomeState::Ready;
    setCommitPage(!ready);
    setFinalPage(ready);
    QString note;
    if (ready) {
      note = QStringLiteral("This folder is a Feedwell home already: it is opened as it is.");
    }
    // The given path is cleaned too, so a trailing slash alone does not bring up the hint. The
    // hint is needed because a later start looks at the given home again.
    if (home.dir() != QDir::cleanPath(given_.dir())) {
      if (!note.isEmpty()) note += u' ';
      note += QStringLiteral(
                  "Feedwell looks for its home at \"%1\"; to open this one next time, start it with "
                  "--home \"%2\" or set FEEDWELL_HOME to that folder.")
                  .arg(given_.dir(), home.dir());
    }
    note_->setText(note);
    // An empty note is hidden so it takes no room in the column.
    note_->setVisible(!note.isEmpty());
  }

  Home given_;
  // The wizard's chosen home, assigned only in validatePage.
  Home& chosen_;
  QLineEdit* path_ = nullptr;
  QLabel* note_ = nullptr;
  std::function<QString(QWidget*)> choose_;
  bool created_ = false;  // by this page: the stores come next
};

// The stores to read: those found on this machine to start with, and whatever the user adds.
class StoresPage : public QWizardPage {
 public:
  // `chosen` is kept by reference, so the page reads the home HomePage committed rather than the
  // one it had at construction.
  StoresPage(const Home& chosen, const mailstore::DetectionRoots& roots, QWidget* parent)
      : QWizardPage(parent), chosen_(chosen), roots_(roots) {
    setObjectName(QStringLiteral("StoresPage"));
    setTitle(QStringLiteral("Mail and Contacts"));
    intro_ = WrappedLabel(QStringLiteral("lblStoresIntro"), {}, this);
    editor_ = new StoreListEditor(this);
    auto* column = new QVBoxLayout(this);
    column->addWidget(intro_);
    column->addWidget(editor_, 1);
  }

  StoreListEditor& editor() const { return *editor_; }

  // QWizard calls this each time the page is entered, which happens after HomePage has created the
  // home. The editor is loaded from that home's profile, and the stores found under roots_ are
  // then added. The intro text depends on whether any were added.
  void initializePage() override {
    editor_->SetHome(chosen_, roots_);
    editor_->SetStores(ProfileStores(chosen_));
    intro_->setText(
        editor_->AddFoundStores() > 0
            ? QStringLiteral("Feedwell found these mail and contacts folders on this computer and "
                             "will read them (it never changes them). Remove any you do not "
                             "want, and add other folders or online accounts.")
            : QStringLiteral("Add the folders and online accounts that hold your mail and "
                             "contacts. Feedwell only reads them."));
  }

  // Finish does nothing while Save returns false, and the page stays open.
  bool validatePage() override { return editor_->Save(); }

 private:
  const Home& chosen_;
  mailstore::DetectionRoots roots_;
  QLabel* intro_ = nullptr;
  StoreListEditor* editor_ = nullptr;
};

}  // namespace

// chosen_ starts as the given home, so chosenHome returns it unchanged when the user cancels on
// the first page.
FirstRunWizard::FirstRunWizard(const Home& home, const mailstore::DetectionRoots& roots, QWidget* parent)
    : QWizard(parent), chosen_(home) {
  setObjectName(QStringLiteral("FirstRunWizard"));
  setWindowTitle(QStringLiteral("Feedwell"));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage);
  // Both pages take chosen_ by reference. The casts in SetFolderChooser and storeList rely on
  // these ids holding these page types.
  setPage(kHomePage, new HomePage(home, chosen_, this));
  setPage(kStoresPage, new StoresPage(chosen_, roots, this));
  // The Finish text on the stores page. HomePage sets its own Finish text for the case where it is
  // the last page.
  setButtonText(QWizard::FinishButton, QStringLiteral("&Done"));
}

void FirstRunWizard::SetFolderChooser(std::function<QString(QWidget*)> choose) {
  static_cast<HomePage*>(page(kHomePage))->SetFolderChooser(std::move(choose));
}

StoreListEditor& FirstRunWizard::storeList() const {
  return static_cast<StoresPage*>(page(kStoresPage))->editor();
}

}  // namespace feedwell::app
