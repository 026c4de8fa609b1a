// The accounts page and the account dialog: stores added, edited and removed; an account's "Test"
// against the real Dovecot of the test servers, with a good and a bad password and a server that
// never answers; presets by address; and, with no keyring here, the offer of a password command.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "Clipping.h"
#include "GuiTestApp.h"
#include "ModalAnswers.h"
#include "app/MainWindow.h"
#include "app/dialogs/AccountDialog.h"
#include "app/dialogs/AccountsDialog.h"
#include "app/dialogs/ConfigDialog.h"
#include "app/dialogs/FolderPickerDialog.h"
#include "app/dialogs/StoreListEditor.h"
#include "collection/StoreProfile.h"
#include "imap_test_servers.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell::app {
namespace {

using test::Click;
using test::OnNextModal;
using test::Type;

// No desktop keyring in this program: a session bus that is not there.
const bool kNoKeyring =
    (qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/feedwell-test-bus"), true);

template <typename T>
T* Find(QWidget* window, const char* name) {
  T* found = window->findChild<T*>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

QString Status(QWidget* window) {
  return Find<QLabel>(window, "lblStatus")->text();
}

// "store | kind" per row.
QStringList Rows(const StoreListEditor& editor) {
  QStringList rows;
  for (int i = 0; i < editor.list().topLevelItemCount(); ++i)
    rows << editor.list().topLevelItem(i)->text(0) + QStringLiteral(" | ") +
                editor.list().topLevelItem(i)->text(1);
  return rows;
}

void Select(StoreListEditor& editor, int row) {
  editor.list().setCurrentItem(editor.list().topLevelItem(row));
}

void MakeMaildir(const QString& path) {
  for (const char* part : {"cur", "new", "tmp"}) QDir().mkpath(path + u'/' + QLatin1String(part));
}

QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// How long the program went without handling its events while it lived: the longest gap between
// two ticks of a 5 ms timer.
class EventGaps {
 public:
  EventGaps() {
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      if (ticks_++ > 0) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    ticker_.start(5);
  }
  int ticks() const { return ticks_; }
  // A hang guard, not a speed goal: the window must never stop for anything like a second.
  void Check(const char* what) const {
    EXPECT_LT(longest_, 1000) << what;
    std::printf("%s: longest gap between event loop passes %lld ms over %d ticks\n", what,
                static_cast<long long>(longest_), ticks_);
  }

 private:
  QElapsedTimer clock_;
  QTimer ticker_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  int ticks_ = 0;
};

// The account dialog on the Dovecot test server for `user`, with the keyring password method.
void FillForDovecot(AccountDialog& dialog, const test::ImapTestServer& server, const QString& user) {
  Type(&dialog, "edtServer", QStringLiteral("127.0.0.1"));
  Find<QSpinBox>(&dialog, "spnPort")->setValue(server.imapsPort);
  Type(&dialog, "edtUser", user);
  Type(&dialog, "edtCaFile", server.caFile);
}

TEST(AccountsPage, AddsEditsAndRemovesStoresAndOnlyOkWritesThem) {
  test::TempHome home;
  MakeMaildir(home.Path(QStringLiteral("Mail")));
  QTemporaryDir outside;
  MakeMaildir(outside.filePath(QStringLiteral("Elsewhere")));
  QDir().mkpath(outside.filePath(QStringLiteral("Empty")));
  const QString passwordFile = outside.filePath(QStringLiteral("password"));

  AccountsDialog dialog(home.home(), mailstore::DetectionRoots::ForHome(outside.path()));
  StoreListEditor& editor = dialog.editor();
  // With no stores named, the profile is the home's Mail folder.
  EXPECT_EQ(Rows(editor), QStringList{home.Path(QStringLiteral("Mail")) + QStringLiteral(" | Folder")});

  // "Other Folder..." refuses a folder without mail or contacts, and takes a Maildir.
  QStringList chosen = {outside.filePath(QStringLiteral("Empty")),
                        outside.filePath(QStringLiteral("Elsewhere"))};
  editor.SetFolderChooser([&](QWidget*) { return chosen.takeFirst(); });
  const std::shared_ptr<QString> refusal = test::AnswerNextBox(QMessageBox::Ok);
  for (int i = 0; i < 2; ++i) {
    emit editor.addFolderMenu().aboutToShow();
    QAction* other = editor.addFolderMenu().findChild<QAction*>(QStringLiteral("actOtherFolder"));
    ASSERT_NE(other, nullptr);
    other->trigger();
  }
  EXPECT_TRUE(refusal->contains(QStringLiteral("is not a mail store"))) << refusal->toStdString();

  // A new account: the address fills in Fastmail's server; the password comes from a command.
  OnNextModal([&](QWidget* modal) {
    Type(modal, "edtAddress", QStringLiteral("me@fastmail.com"));
    EXPECT_EQ(Find<QLineEdit>(modal, "edtServer")->text(), QStringLiteral("imap.fastmail.com"));
    EXPECT_EQ(Find<QLineEdit>(modal, "edtUser")->text(), QStringLiteral("me@fastmail.com"));
    Find<QComboBox>(modal, "cmbSignIn")->setCurrentIndex(AccountDialog::PasswordCommand);
    Type(modal, "edtPasswordCommand", QStringLiteral("cat ") + passwordFile);
    Click(modal, "btnOk");
  });
  Click(&editor, "btnAddAccount");
  // Edited: another port.
  Select(editor, 2);
  OnNextModal([&](QWidget* modal) {
    EXPECT_EQ(Find<QComboBox>(modal, "cmbSignIn")->currentIndex(), AccountDialog::PasswordCommand);
    EXPECT_EQ(Find<QLineEdit>(modal, "edtPasswordCommand")->text(), QStringLiteral("cat ") + passwordFile);
    Find<QSpinBox>(modal, "spnPort")->setValue(1993);
    Click(modal, "btnOk");
  });
  Click(&editor, "btnEdit");
  // The home's Mail folder removed.
  Select(editor, 0);
  Click(&editor, "btnRemove");
  EXPECT_EQ(
      Rows(editor),
      (QStringList{outside.filePath(QStringLiteral("Elsewhere")) + QStringLiteral(" | Folder"),
                   QStringLiteral("me@fastmail.com@imap.fastmail.com | Online account, password command")}));

  // The file is written by OK alone.
  EXPECT_FALSE(QFileInfo::exists(home.home().GetSettingsFileName()));
  Click(&dialog, "btnOk");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const QVector<ProfileStore> saved = SettingsFile(home.home().GetSettingsFileName()).ReadStores();
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[0].location, outside.filePath(QStringLiteral("Elsewhere")));
  EXPECT_EQ(saved[1].location, QStringLiteral("imaps://me@fastmail.com@imap.fastmail.com:1993"));
  EXPECT_EQ(saved[1].passwordCommand, QStringLiteral("cat ") + passwordFile);

  // Another showing starts from the file; Cancel keeps it as it is.
  AccountsDialog again(home.home(), mailstore::DetectionRoots::ForHome(outside.path()));
  EXPECT_EQ(Rows(again.editor()).size(), 2);
  Select(again.editor(), 1);
  Click(&again.editor(), "btnRemove");
  Click(&again, "btnCancel");
  EXPECT_EQ(SettingsFile(home.home().GetSettingsFileName()).ReadStores(), saved);
}

TEST(AccountDialog, TestSignsInWithAGoodPasswordAndSaysWhyNotWithABadOne) {
  const std::vector<test::ImapTestServer> servers = test::TestServers();
  ASSERT_FALSE(servers.empty());
  const test::ImapTestServer& dovecot = servers.front();
  const QString user = test::FreshUser(dovecot);
  {
    test::MailboxWriter writer(dovecot, user);
    writer.Create(QStringLiteral("Lists"));
    writer.Create(QStringLiteral("Archive"));
  }
  test::TempHome home;
  AccountDialog dialog(home.home());
  FillForDovecot(dialog, dovecot, user);

  // No password typed for a new account: nothing to test with yet.
  Click(&dialog, "btnTest");
  EXPECT_EQ(Status(&dialog), QStringLiteral("Type the password first."));

  struct Case {
    QString password;
    QString expected;  // the status starts with this
  };
  const Case cases[] = {
      {test::kServerPassword, QStringLiteral("Signed in to %1@127.0.0.1: 3 folders.").arg(user)},
      {QStringLiteral("not-the-password"), QStringLiteral("The test failed: ")},
  };
  for (const Case& c : cases) {
    Type(&dialog, "edtPassword", c.password);
    QString during;
    bool buttonsOffDuring = false;
    QTimer::singleShot(0, &dialog, [&] {
      during = Status(&dialog);
      buttonsOffDuring =
          !Find<QWidget>(&dialog, "btnTest")->isEnabled() && !Find<QWidget>(&dialog, "btnOk")->isEnabled();
    });
    {
      const EventGaps gaps;
      Click(&dialog, "btnTest");
      gaps.Check("Test against Dovecot");
    }
    EXPECT_EQ(during, QStringLiteral("Connecting to 127.0.0.1..."));
    EXPECT_TRUE(buttonsOffDuring);
    EXPECT_TRUE(Status(&dialog).startsWith(c.expected)) << Status(&dialog).toStdString();
    EXPECT_FALSE(Status(&dialog).contains(c.password)) << Status(&dialog).toStdString();
    EXPECT_TRUE(Find<QWidget>(&dialog, "btnTest")->isEnabled());
  }
  EXPECT_TRUE(Status(&dialog).contains(QStringLiteral("refused"))) << Status(&dialog).toStdString();
}

// A server that takes the connection and never answers: the window goes on handling its events,
// nothing closes the dialog meanwhile, and when the server hangs up the test says so.
TEST(AccountDialog, TestKeepsTheWindowAliveWhileTheServerIsSilent) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> taken;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) taken << socket;
  });
  test::TempHome home;
  AccountDialog dialog(home.home());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  Type(&dialog, "edtServer", QStringLiteral("127.0.0.1"));
  Find<QSpinBox>(&dialog, "spnPort")->setValue(silent.serverPort());
  Type(&dialog, "edtUser", QStringLiteral("someone"));
  Type(&dialog, "edtPassword", QStringLiteral("whatever"));

  bool stillOpen = false;
  bool fieldsOff = false;
  QTimer::singleShot(400, &dialog, [&] {
    fieldsOff = !Find<QWidget>(&dialog, "edtServer")->isEnabled() &&
                !Find<QWidget>(&dialog, "btnCancel")->isEnabled();
    dialog.reject();  // Escape or the close box meanwhile
    QTest::keyClick(&dialog, Qt::Key_Escape);
    stillOpen = dialog.isVisible() && dialog.busy();
    for (QTcpSocket* socket : taken) socket->abort();
  });
  {
    const EventGaps gaps;
    Click(&dialog, "btnTest");
    EXPECT_GT(gaps.ticks(), 20);
    gaps.Check("Test against a silent server");
  }

  EXPECT_EQ(taken.size(), 1);
  EXPECT_TRUE(fieldsOff);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(Status(&dialog).startsWith(QStringLiteral("The test failed: ")))
      << Status(&dialog).toStdString();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(Find<QWidget>(&dialog, "edtServer")->isEnabled());
}

TEST(AccountDialog, FillsInWellKnownProvidersAndLeavesOthersToTheUser) {
  test::TempHome home;
  AccountDialog dialog(home.home());
  auto* server = Find<QLineEdit>(&dialog, "edtServer");
  auto* user = Find<QLineEdit>(&dialog, "edtUser");
  auto* signIn = Find<QComboBox>(&dialog, "cmbSignIn");
  auto* provider = Find<QComboBox>(&dialog, "cmbProvider");
  auto* port = Find<QSpinBox>(&dialog, "spnPort");

  Type(&dialog, "edtAddress", QStringLiteral("me@gmail.com"));
  EXPECT_EQ(server->text(), QStringLiteral("imap.gmail.com"));
  EXPECT_EQ(user->text(), QStringLiteral("me@gmail.com"));
  EXPECT_EQ(signIn->currentIndex(), AccountDialog::OAuth2);
  EXPECT_EQ(provider->currentData().toString(), QStringLiteral("google"));
  EXPECT_EQ(port->value(), 993);
  EXPECT_FALSE(Find<QWidget>(&dialog, "edtAuthorizationUrl")->isVisibleTo(&dialog));  // the preset's
  QTest::keyClicks(Find<QLineEdit>(&dialog, "edtAddress"), QStringLiteral(".au"));
  EXPECT_EQ(server->text(), QString());  // not Google's any more: left to the user
  EXPECT_EQ(user->text(), QStringLiteral("me@gmail.com.au"));

  Type(&dialog, "edtAddress", QStringLiteral("me@live.com"));
  EXPECT_EQ(server->text(), QStringLiteral("outlook.office365.com"));
  EXPECT_EQ(provider->currentData().toString(), QStringLiteral("microsoft"));
  // Microsoft needs a client id, which this build was not packaged with: OK says what to set.
  Click(&dialog, "btnOk");
  EXPECT_TRUE(Status(&dialog).contains(QStringLiteral("client id"))) << Status(&dialog).toStdString();
  EXPECT_EQ(dialog.result(), 0);

  // What the user typed stays when the address changes.
  Type(&dialog, "edtServer", QStringLiteral("mail.example.org"));
  Type(&dialog, "edtAddress", QStringLiteral("me@fastmail.com"));
  EXPECT_EQ(server->text(), QStringLiteral("mail.example.org"));
  Find<QComboBox>(&dialog, "cmbSecurity")->setCurrentIndex(1);
  EXPECT_EQ(port->value(), 143);
  signIn->setCurrentIndex(AccountDialog::KeyringPassword);
  Click(&dialog, "btnOk");
  EXPECT_EQ(Status(&dialog), QStringLiteral("Type the password; it is kept in the desktop keyring."));
  Type(&dialog, "edtPassword", QStringLiteral("pw"));
  Click(&dialog, "btnOk");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Entry().location, QStringLiteral("imap://me@fastmail.com@mail.example.org"));
  EXPECT_EQ(dialog.TypedPassword(), std::optional<QString>(QStringLiteral("pw")));
}

// Without a keyring a typed password has nowhere to go: the page says so, offers a password command
// for the account, and writes the profile once one is given. The password is written nowhere.
TEST(AccountsPage, WithoutAKeyringOffersAPasswordCommand) {
  const std::vector<test::ImapTestServer> servers = test::TestServers();
  ASSERT_FALSE(servers.empty());
  test::TempHome home;
  AccountsDialog dialog(home.home(), mailstore::DetectionRoots::ForHome(home.Path(QStringLiteral("nobody"))));
  const QString secret = QStringLiteral("s3cret-typed-here");
  OnNextModal([&](QWidget* modal) {
    FillForDovecot(*static_cast<AccountDialog*>(modal), servers.front(), QStringLiteral("keyless"));
    Type(modal, "edtPassword", secret);
    Click(modal, "btnOk");
  });
  Click(&dialog.editor(), "btnAddAccount");

  QString boxText;
  QString notice;
  bool commandFocused = false;
  OnNextModal([&](QWidget* box) {
    boxText = static_cast<QMessageBox*>(box)->text();
    OnNextModal([&](QWidget* account) {
      notice = Find<QLabel>(account, "lblNotice")->text();
      commandFocused = account->focusWidget() == Find<QWidget>(account, "edtPasswordCommand");
      Type(account, "edtPasswordCommand", QStringLiteral("pass show mail"));
      Click(account, "btnOk");
    });
    Click(box, "btnUseCommand");
  });
  Click(&dialog, "btnOk");

  EXPECT_TRUE(boxText.contains(QStringLiteral("keyring"))) << boxText.toStdString();
  EXPECT_TRUE(boxText.contains(QStringLiteral("password command"))) << boxText.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("keyring"))) << notice.toStdString();
  EXPECT_TRUE(commandFocused);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const QVector<ProfileStore> saved = SettingsFile(home.home().GetSettingsFileName()).ReadStores();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0].passwordCommand, QStringLiteral("pass show mail"));
  EXPECT_FALSE(ReadAll(home.home().GetSettingsFileName()).contains(secret));
  EXPECT_FALSE(boxText.contains(secret));
}

// After the accounts page's OK the folder picker lists the new stores at once, so that a folder
// of theirs can be chosen in the same configuration dialog.
TEST(AccountsPage, TheFolderPickerListsNewStoresAtOnce) {
  test::TempHome home;
  QTemporaryDir outside;
  MakeMaildir(outside.filePath(QStringLiteral("Elsewhere/.Lists")));
  MakeMaildir(outside.filePath(QStringLiteral("Elsewhere")));
  MainWindow window(home.home());
  window.FormCreate();
  window.CreateDialogs();
  EXPECT_EQ(window.folderPicker()->treeView().topLevelItemCount(), 0);

  OnNextModal([&](QWidget* modal) {
    EXPECT_EQ(modal->objectName(), QStringLiteral("AccountsDialog"));
    modal->findChild<StoreListEditor*>()->AddFolder(outside.filePath(QStringLiteral("Elsewhere")));
    Click(modal, "btnOk");
  });
  Click(window.configDialog(), "btnAccounts");

  const QTreeWidget& tree = window.folderPicker()->treeView();
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("Elsewhere"));
  EXPECT_EQ(tree.topLevelItem(0)->childCount(), 1);
  EXPECT_TRUE(window.configDialog()->findChild<QWidget*>(QStringLiteral("btnAccounts"))->isEnabled());
}

// The page and the account dialog, at the desktop's font and at half as large again.
TEST(AccountsPage, NothingIsClippedAtTheDefaultFontAndAt150Percent) {
  test::TempHome home;
  MakeMaildir(home.Path(QStringLiteral("Mail")));
  const QFont normal = QApplication::font();
  for (const double scale : {1.0, 1.5}) {
    QFont font = normal;
    font.setPointSizeF(normal.pointSizeF() * scale);
    QApplication::setFont(font);
    {
      AccountsDialog page(home.home(),
                          mailstore::DetectionRoots::ForHome(home.Path(QStringLiteral("nobody"))));
      AccountDialog account(home.home());
      Type(&account, "edtAddress", QStringLiteral("someone.with.a.long.name@gmail.com"));
      Click(&account, "btnOk");  // no client id for Google in this build: a long message
      for (QDialog* window : std::initializer_list<QDialog*>{&page, &account}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(test::ClippedCaptions(*window), QStringList())
            << window->objectName().toStdString() << " at " << scale;
        test::SaveScreenshot(*window, QStringLiteral("%1-%2").arg(window->objectName()).arg(scale * 100));
        window->hide();
      }
    }
    QApplication::setFont(normal);
  }
}

}  // namespace
}  // namespace feedwell::app
