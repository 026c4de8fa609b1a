// The first run in the window: a home that does not exist is created (or another chosen), the mail
// stores found on the machine are added, and the window then asks the first-run question.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "Clipping.h"
#include "GuiTestApp.h"
#include "ModalAnswers.h"
#include "app/FirstRunWizard.h"
#include "app/GuiMain.h"
#include "app/MainWindow.h"
#include "app/dialogs/ConfigurationCycle.h"
#include "app/dialogs/FolderPickerDialog.h"
#include "app/dialogs/StoreListEditor.h"
#include "collection/StoreProfile.h"
#include "common/HomeCreation.h"
#include "settings/IniFile.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"
#include "view/StatusStrip.h"

namespace feedwell::app {
namespace {

using test::OnNextModal;

// A user's machine: a Maildir with one message and a folder of vCards, and a place for the home.
class Machine {
 public:
  // The constructor builds a fake user folder holding a Maildir with one message and a .contacts
  // folder with one vCard. These are the two stores the first test expects the first run to find,
  // in that order.
  Machine() {
    // All three of cur, new and tmp are made, though only cur receives a message, so the folder
    // has the full Maildir layout.
    for (const char* part : {"cur", "new", "tmp"})
      QDir().mkpath(User(QStringLiteral("Maildir/")) + QLatin1String(part));
    // A single message in cur keeps the Maildir from being empty. Write makes any missing parent
    // folder.
    Write(QStringLiteral("Maildir/cur/1700000000.1.host:2,S"),
          "From: a@example.org\r\nSubject: Hello\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nHi\r\n");
    // The vCard's folder .contacts does not exist yet; Write creates it before opening the file.
    Write(QStringLiteral(".contacts/alice.vcf"),
          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alice\r\nEMAIL:a@example.org\r\nEND:VCARD\r\n");
  }
  // Resolves a path below the user's temporary folder. The first test compares stored locations
  // with paths built here.
  QString User(const QString& relative) const { return user_.filePath(relative); }
  // Detection roots are taken from the temporary user folder, so store detection looks at this
  // fake machine rather than the real home.
  mailstore::DetectionRoots Roots() const { return mailstore::DetectionRoots::ForHome(user_.path()); }
  // The home points at a "feedwell" folder inside places_ that is never made here. StateOf
  // therefore starts out Absent for it.
  Home NewHome() const {
    return Home(places_.filePath(QStringLiteral("feedwell")), QStringLiteral("feedwell"));
  }
  QString Place(const QString& relative) const { return places_.filePath(relative); }

 private:
  // Makes the parent folder first because QFile::open does not create directories. A failed
  // ASSERT_TRUE returns from Write only, not from the test, and the test is marked failed.
  void Write(const QString& relative, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(User(relative)).absolutePath());
    QFile file(User(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Both temporary folders and everything written into them are removed when the Machine is
  // destroyed.
  QTemporaryDir user_;
  QTemporaryDir places_;
};

// Looks up a standard wizard button on the modal that OnNextModal hands over. If the modal is not
// a QWizard, a non-fatal failure naming the object is recorded and null is returned.
QAbstractButton* WizardButton(QWidget* modal, QWizard::WizardButton which) {
  auto* wizard = qobject_cast<QWizard*>(modal);
  if (!wizard) {
    ADD_FAILURE() << "expected the first-run wizard, got " << modal->objectName().toStdString();
    return nullptr;
  }
  return wizard->button(which);
}

// Each top folder of the picker's tree.
QStringList PickerStores(MainWindow& window) {
  QStringList names;
  // Column 0 of each top-level item holds the name; the first test expects the folder names
  // "Maildir" and ".contacts".
  const QTreeWidget& tree = window.folderPicker()->treeView();
  for (int i = 0; i < tree.topLevelItemCount(); ++i) names << tree.topLevelItem(i)->text(0);
  return names;
}

// The handler runs when OpenMainWindow shows the wizard. It reads the suggested path, clicks
// Commit ("Create Home"), copies columns 0 and 1 of each found store as "name | kind", and then
// clicks Finish.
TEST(FirstRun, CreatesTheHomeAddsTheStoresFoundAndAsksTheFirstRunQuestion) {
  Machine machine;
  const Home home = machine.NewHome();
  QStringList listed;
  QString shownPath;
  OnNextModal([&](QWidget* modal) {
    EXPECT_EQ(modal->objectName(), QStringLiteral("FirstRunWizard"));
    shownPath = modal->findChild<QLineEdit*>(QStringLiteral("edtHome"))->text();
    WizardButton(modal, QWizard::CommitButton)->click();  // "Create Home"
    auto& stores = static_cast<FirstRunWizard*>(modal)->storeList();
    for (int i = 0; i < stores.list().topLevelItemCount(); ++i)
      listed << stores.list().topLevelItem(i)->text(0) + QStringLiteral(" | ") +
                    stores.list().topLevelItem(i)->text(1);
    WizardButton(modal, QWizard::FinishButton)->click();
  });
  // Every value the handler captures is filled in during this call, which is why the checks below
  // can read them straight away.
  std::unique_ptr<MainWindow> window = OpenMainWindow(home, machine.Roots());

  EXPECT_EQ(shownPath, home.dir());
  EXPECT_EQ(StateOf(home), HomeState::Ready);
  // Expects exactly two rows, Maildir first and .contacts second; the settings file below must
  // keep the same order.
  EXPECT_EQ(listed.size(), 2) << listed.join(u'\n').toStdString();
  EXPECT_TRUE(listed.value(0).endsWith(QStringLiteral("Maildir | Maildir"))) << listed.value(0).toStdString();
  EXPECT_TRUE(listed.value(1).endsWith(QStringLiteral(".contacts | vCard contacts")))
      << listed.value(1).toStdString();
  // Reads the stores back from the new home's settings file. Each location must be the full path
  // under the fake user folder.
  QVector<ProfileStore> profile = SettingsFile(home.GetSettingsFileName()).ReadStores();
  ASSERT_EQ(profile.size(), 2);
  EXPECT_EQ(profile[0].location, machine.User(QStringLiteral("Maildir")));
  EXPECT_EQ(profile[1].location, machine.User(QStringLiteral(".contacts")));

  // The window starts on the new home (no error box), its picker lists the stores, and the
  // question comes as on any start without a contacts folder.
  EXPECT_TRUE(window->statusStrip().text().startsWith(QStringLiteral("UpdateDate: ")));
  EXPECT_EQ(PickerStores(*window), (QStringList{QStringLiteral("Maildir"), QStringLiteral(".contacts")}));
  // Arms a No answer for the next message box and gets a shared string that receives its text.
  // QTRY waits up to 10 s because the question arrives later through the event loop.
  const std::shared_ptr<QString> question = test::AnswerNextBox(QMessageBox::No);
  QTRY_COMPARE_WITH_TIMEOUT(*question, FirstRunQuestionText(), 10000);
}

TEST(FirstRun, CancelLeavesNoHomeAndTheWindowStartsAsBefore) {
  Machine machine;
  const Home home = machine.NewHome();
  std::shared_ptr<QString> error;
  OnNextModal([&](QWidget* modal) {
    WizardButton(modal, QWizard::CancelButton)->click();
    // Then the start-up error of a missing record template, as without a first run.
    error = test::AnswerNextBox(QMessageBox::Ok);
  });
  std::unique_ptr<MainWindow> window = OpenMainWindow(home, machine.Roots());
  // error stays null if the wizard never appeared, so the handler never ran.
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->contains(home.Path(QStringLiteral("Templates/msgrecord.html")))) << error->toStdString();
  EXPECT_FALSE(QFileInfo::exists(home.dir()));
  const std::shared_ptr<QString> question = test::AnswerNextBox(QMessageBox::No);
  QTRY_COMPARE_WITH_TIMEOUT(*question, FirstRunQuestionText(), 10000);
  // Checked again after the question is answered No, so that answer must not create the home
  // either.
  EXPECT_FALSE(QFileInfo::exists(home.dir()));
}

// A folder the user picks that is a home already is opened as it is; one holding a home's files
// but no templates is refused and left alone.
TEST(FirstRun, AChosenFolderThatIsAHomeIsOpenedUntouched) {
  // existing gets a settings file whose exact bytes are checked at the end. damaged gets only
  // feedwell.data, which StateOf rates Damaged.
  Machine machine;
  test::TempHome existing;
  existing.WriteFile(QStringLiteral("feedwell.ini"), "[DEFAULTS]\r\nFOLDERNAME=Kept\r\n");
  test::TempHome damaged(false);
  damaged.WriteFile(QStringLiteral("feedwell.data"), "x");
  const Home given = machine.NewHome();

  FirstRunWizard wizard(given, machine.Roots());
  QStringList chooser = {damaged.home().dir(), existing.home().dir()};
  // The chooser returns damaged's folder on the first press and existing's on the second;
  // takeFirst consumes one entry per press.
  wizard.SetFolderChooser([&](QWidget*) { return chooser.takeFirst(); });
  QString refusal;
  QString note;
  bool finishOffered = false;
  OnNextModal([&](QWidget* modal) {
    test::Click(modal, "btnChooseHome");
    refusal.clear();
    // Registered before Commit is clicked so that it catches the refusal box Commit raises.
    // Closing the box keeps the wizard open.
    OnNextModal([&](QWidget* box) {
      refusal = static_cast<QMessageBox*>(box)->text();
      box->close();
    });
    WizardButton(modal, QWizard::CommitButton)->click();
    // Still on kHomePage: the refused folder did not let the wizard advance.
    EXPECT_EQ(static_cast<QWizard*>(modal)->currentId(), FirstRunWizard::kHomePage);

    test::Click(modal, "btnChooseHome");
    note = modal->findChild<QLabel*>(QStringLiteral("lblHomeNote"))->text();
    // Finish must be visible right after an existing home is chosen, without passing Commit.
    finishOffered = WizardButton(modal, QWizard::FinishButton)->isVisible();
    WizardButton(modal, QWizard::FinishButton)->click();
  });
  // exec() shows the wizard modally, which runs the handler registered above.
  EXPECT_EQ(wizard.exec(), QDialog::Accepted);

  EXPECT_TRUE(refusal.contains(QStringLiteral("left as it is"))) << refusal.toStdString();
  EXPECT_FALSE(QFileInfo::exists(damaged.Path(QStringLiteral("Templates"))));
  EXPECT_TRUE(finishOffered);
  EXPECT_TRUE(note.contains(QStringLiteral("opened as it is"))) << note.toStdString();
  // The note must give the --home argument with the chosen folder, quoted.
  EXPECT_TRUE(note.contains(QStringLiteral("--home \"%1\"").arg(existing.home().dir())))
      << note.toStdString();
  EXPECT_EQ(wizard.chosenHome().dir(), existing.home().dir());
  // The suggested home is never created once another folder is chosen.
  EXPECT_FALSE(QFileInfo::exists(given.dir()));
  QFile settings(existing.home().GetSettingsFileName());
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  // The settings file is compared byte for byte, so any rewrite fails the test.
  EXPECT_EQ(settings.readAll(), QByteArray("[DEFAULTS]\r\nFOLDERNAME=Kept\r\n"));
}

// Every page of the first run, at the desktop's font and at half as large again.
TEST(FirstRun, NothingIsClippedAtTheDefaultFontAndAt150Percent) {
  // Runs each scale with a fresh temporary folder, because Commit on page 1 creates a home there.
  Machine machine;
  const QFont normal = QApplication::font();
  int shot = 0;
  for (const double scale : {1.0, 1.5}) {
    QFont font = normal;
    // Point sizes at 1.0 and 1.5 times the desktop font; the application font is restored at the
    // end of each pass.
    font.setPointSizeF(normal.pointSizeF() * scale);
    QApplication::setFont(font);
    QTemporaryDir places;
    FirstRunWizard wizard(Home(places.filePath(QStringLiteral("home")), QStringLiteral("feedwell")),
                          machine.Roots());
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    for (const int page : {0, 1}) {
      // Page 0 is the home page; Commit is clicked to reach page 1. processEvents lets the layout
      // settle before captions are measured.
      if (page == 1) wizard.button(QWizard::CommitButton)->click();
      QCoreApplication::processEvents();
      EXPECT_EQ(test::ClippedCaptions(wizard), QStringList()) << "page " << page << " at " << scale;
      // shot counts across both scales, giving first-run-1-100 and first-run-2-100 for the first
      // scale, then first-run-3-150 and first-run-4-150.
      test::SaveScreenshot(wizard, QStringLiteral("first-run-%1-%2").arg(++shot).arg(scale * 100));
    }
    wizard.hide();
    // Restores the desktop font so later tests, and the next pass, start from the normal size.
    QApplication::setFont(normal);
  }
}

}  // namespace
}  // namespace feedwell::app
