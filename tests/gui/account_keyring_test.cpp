// The accounts page with a desktop keyring of the test's own: a password typed for an account goes
// to the keyring and nowhere else, and the account then signs in to the real Dovecot with it.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "GuiTestApp.h"
#include "ModalAnswers.h"
#include "app/dialogs/AccountDialog.h"
#include "app/dialogs/AccountsDialog.h"
#include "app/dialogs/StoreListEditor.h"
#include "collection/StoreProfile.h"
#include "imap_test_servers.h"
#include "mailstore/imap/Passwords.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell::app {
namespace {

using test::Click;
using test::OnNextModal;
using test::Type;

QString Status(QWidget* window) {
  return window->findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
}

// Every file below the home, as text: where a password must not be.
QString EverythingIn(const QString& folder) {
  QString all;
  QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
  }
  return all;
}

class AccountKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new test::PrivateKeyring;
    ASSERT_NO_FATAL_FAILURE(keyring_->Start());
  }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }
  static inline test::PrivateKeyring* keyring_ = nullptr;
};

TEST_F(AccountKeyring, ATypedPasswordGoesToTheKeyringOnlyAndSignsInFromThere) {
  const std::vector<test::ImapTestServer> servers = test::TestServers();
  ASSERT_FALSE(servers.empty());
  const test::ImapTestServer& dovecot = servers.front();
  const QString user = test::FreshUser(dovecot);
  const QString password = test::kServerPassword;
  test::TempHome home;

  {
    AccountsDialog page(home.home(), mailstore::DetectionRoots::ForHome(home.Path(QStringLiteral("nobody"))));
    OnNextModal([&](QWidget* modal) {
      Type(modal, "edtServer", QStringLiteral("127.0.0.1"));
      modal->findChild<QSpinBox*>(QStringLiteral("spnPort"))->setValue(dovecot.imapsPort);
      Type(modal, "edtUser", user);
      Type(modal, "edtCaFile", dovecot.caFile);
      Type(modal, "edtPassword", password);
      Click(modal, "btnOk");
    });
    Click(&page.editor(), "btnAddAccount");
    // Nothing is kept before OK.
    const ProfileStore entry = page.editor().Stores().value(0);
    EXPECT_FALSE(mailstore::imap::ReadKeyringPassword(AccountOf(entry)).password);
    Click(&page, "btnOk");
    EXPECT_EQ(page.result(), QDialog::Accepted);
  }
  const QVector<ProfileStore> saved = SettingsFile(home.home().GetSettingsFileName()).ReadStores();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(mailstore::imap::ReadKeyringPassword(AccountOf(saved[0])).password,
            std::optional<QString>(password));
  EXPECT_FALSE(EverythingIn(home.home().dir()).contains(password));

  // Shown again: the password is kept, so the field stays empty and Test signs in with the kept one.
  AccountsDialog again(home.home(), mailstore::DetectionRoots::ForHome(home.Path(QStringLiteral("nobody"))));
  again.editor().list().setCurrentItem(again.editor().list().topLevelItem(0));
  QString tested;
  QString refused;
  OnNextModal([&](QWidget* modal) {
    EXPECT_TRUE(modal->findChild<QLineEdit*>(QStringLiteral("edtPassword"))->text().isEmpty());
    Click(modal, "btnTest");
    tested = Status(modal);
    // Another port is another keyring entry: the password must be typed again.
    modal->findChild<QSpinBox*>(QStringLiteral("spnPort"))->setValue(dovecot.imapsPort + 1);
    Click(modal, "btnOk");
    refused = Status(modal);
    Click(modal, "btnCancel");
  });
  Click(&again.editor(), "btnEdit");
  EXPECT_EQ(tested, QStringLiteral("Signed in to %1@127.0.0.1: 1 folder.").arg(user));
  EXPECT_TRUE(refused.startsWith(QStringLiteral("Type the password again"))) << refused.toStdString();
  mailstore::imap::DeleteKeyringPassword(AccountOf(saved[0]));
}

}  // namespace
}  // namespace feedwell::app
