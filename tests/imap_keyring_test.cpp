// Passwords from the desktop keyring, for real: a private D-Bus session bus with
// gnome-keyring-daemon, unlocked as a desktop login would, and QtKeychain talking to it. Then a
// sign-in to the Dovecot test server with the password the keyring holds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "imap_test_servers.h"
#include "mailstore/imap/ImapStore.h"
#include "mailstore/imap/Passwords.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/PrivateKeyring.h"

namespace feedwell::test {
namespace {

using mailstore::imap::ImapAccount;

const ImapAccount kAccount = ParseImapAccount(QStringLiteral("imaps://keyring-user@127.0.0.1:1"));

// Runs first, before any bus exists: a run without a keyring (a cron job) is told what to do, at once.
TEST(NoKeyring, SaysHowToGiveAPassword) {
  EnsureApplication();
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/feedwell-test-bus");
  QElapsedTimer timer;
  timer.start();
  const QString error = ErrorOf([] { mailstore::imap::LookUpPassword(kAccount); });
  EXPECT_TRUE(error.startsWith(QStringLiteral("no password for keyring-user@127.0.0.1: the desktop keyring")))
      << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("Run \"feedwell login keyring-user@127.0.0.1\"")))
      << error.toStdString();
  EXPECT_TRUE(error.contains(QLatin1String("password command"))) << error.toStdString();
  EXPECT_LT(timer.elapsed(), 10000);
}

class Keyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
    keyring_ = std::make_unique<PrivateKeyring>();
    ASSERT_NO_FATAL_FAILURE(keyring_->Start());
  }

  static void TearDownTestSuite() { keyring_.reset(); }

  static inline std::unique_ptr<PrivateKeyring> keyring_;
};

TEST_F(Keyring, KeepsReadsAndForgetsAPassword) {
  using namespace mailstore::imap;
  const QString password = QStringLiteral("pässwörd \"with\" quotes");
  WriteKeyringPassword(kAccount, password);
  KeyringAnswer answer = ReadKeyringPassword(kAccount);
  ASSERT_TRUE(answer.password) << answer.problem.toStdString();
  EXPECT_EQ(*answer.password, password);
  EXPECT_EQ(LookUpPassword(kAccount), password);

  // Another account, another entry.
  const ImapAccount other = ParseImapAccount(QStringLiteral("imap://keyring-user@127.0.0.1:1"));
  EXPECT_FALSE(ReadKeyringPassword(other).password);

  // A password command, when the account has one, is asked first: a cron job never waits for a keyring.
  ImapAccount withCommand = kAccount;
  withCommand.passwordCommand = QStringLiteral("echo from-command");
  EXPECT_EQ(LookUpPassword(withCommand), QStringLiteral("from-command"));

  DeleteKeyringPassword(kAccount);
  answer = ReadKeyringPassword(kAccount);
  EXPECT_FALSE(answer.password);
  EXPECT_EQ(answer.problem, QStringLiteral("the desktop keyring holds no password for it"));
  const QString error = ErrorOf([] { LookUpPassword(kAccount); });
  EXPECT_EQ(error, QStringLiteral(
                       "no password for keyring-user@127.0.0.1: the desktop keyring holds no password for "
                       "it. Run \"feedwell login keyring-user@127.0.0.1\" to keep one in the desktop "
                       "keyring, or give the account a password command"));
}

TEST_F(Keyring, SignsInWithThePasswordTheKeyringHolds) {
  const std::vector<ImapTestServer> servers = TestServers();
  ASSERT_FALSE(servers.empty());
  const ImapAccount account = AccountFor(servers.front(), FreshUser(servers.front()));
  mailstore::imap::WriteKeyringPassword(account, kServerPassword);
  QTemporaryDir cache;
  auto app = mailstore::imap::MakeImapStore({account}, cache.path());
  auto ns = app->GetNamespace(QStringLiteral("MAPI"));
  ns->Logon({}, {}, false, false);
  EXPECT_GE(ns->Folders()->Item(1)->Folders()->Count(), 1);
  ns->Logoff();

  mailstore::imap::WriteKeyringPassword(account, QStringLiteral("not-it"));
  ns->Logon({}, {}, false, false);
  const QString error = ErrorOf([&] { ns->Folders()->Item(1)->Folders(); });
  EXPECT_TRUE(error.contains(QLatin1String("refused the sign-in"))) << error.toStdString();
  EXPECT_FALSE(error.contains(QLatin1String("not-it")));
  mailstore::imap::DeleteKeyringPassword(account);
}

}  // namespace
}  // namespace feedwell::test
