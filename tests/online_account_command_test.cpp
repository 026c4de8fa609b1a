// An online account through the feedwell executable, against the real Dovecot of the test
// fixture: configure adds it beside a local contacts folder, folders lists its mailboxes under
// USER@HOST, scan collects its mail; login checks a password with the server; a scan of a local
// folder never connects to the account.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "collection/MessageTableFile.h"
#include "imap_test_servers.h"
#include "settings/Settings.h"
#include "support/CommandHome.h"
#include "support/EnsureApplication.h"

namespace feedwell::test {
namespace {

class OnlineAccount : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
    const std::vector<ImapTestServer> servers = TestServers();
    ASSERT_FALSE(servers.empty());
    server_ = servers.front();  // Dovecot
    user_ = FreshUser(server_);
    MailboxWriter writer(server_, user_);
    writer.Create(QStringLiteral("Lists"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    writer.Append(
        QStringLiteral("INBOX"),
        "From: Alice <alice@example.com>\nSubject: Online hello\nMessage-ID: <online-1@x>\n\nFirst line\n",
        now.addSecs(-600));
    writer.Append(QStringLiteral("INBOX"),
                  "From: bob@example.com\nSubject: Second online\nMessage-ID: <online-2@x>\n\nbody\n",
                  now.addSecs(-300));
    writer.Append(QStringLiteral("Lists"), "From: alice@example.com\nSubject: In a list\n\nlist body\n",
                  now.addSecs(-100));
    // The password comes from a file through a password command, so that its text never stands
    // in the settings file even as part of the command.
    home_.WriteFile(QStringLiteral("pw"), kServerPassword.toUtf8() + '\n');
  }

  QString Url() const { return QStringLiteral("imaps://%1@127.0.0.1:%2").arg(user_).arg(server_.imapsPort); }
  QString Name() const { return user_ + QStringLiteral("@127.0.0.1"); }

  RunResult Configure(const QStringList& more) const {
    return home_.Run(QStringLiteral("configure"),
                     QStringList{QStringLiteral("--store"), Url(), QStringLiteral("--ca-file"),
                                 server_.caFile, QStringLiteral("--password-command"),
                                 QStringLiteral("cat ") + home_.Path(QStringLiteral("pw")),
                                 QStringLiteral("--store"), home_.Path(QStringLiteral("Contacts"))} +
                         more);
  }

  ImapTestServer server_;
  QString user_;
  CommandHome home_;
};

TEST_F(OnlineAccount, ConfigureFoldersAndScanReachTheAccount) {
  // The account's top folder holds no mail; with its subfolders the scan reads INBOX and Lists.
  const RunResult configure =
      Configure({QStringLiteral("--scan-folder"), Name(), QStringLiteral("--contacts-folder"),
                 QStringLiteral("Contacts"), QStringLiteral("--include-unknown"), QStringLiteral("on")});
  ASSERT_EQ(configure.exitCode, 0) << configure.err.toStdString();

  const QVector<ProfileStore> stores = SettingsFile(home_.home().GetSettingsFileName()).ReadStores();
  ASSERT_EQ(stores.size(), 2);
  EXPECT_EQ(stores[0].location, Url());
  EXPECT_EQ(stores[0].caFile, server_.caFile);
  EXPECT_EQ(stores[1].location, QStringLiteral("Contacts"));
  QFile settings(home_.home().GetSettingsFileName());
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_FALSE(settings.readAll().contains(kServerPassword.toUtf8())) << "no password in the settings";

  const RunResult folders = home_.Run(QStringLiteral("folders"));
  ASSERT_EQ(folders.exitCode, 0) << folders.err.toStdString();
  EXPECT_TRUE(folders.out.contains(Name() + QStringLiteral("/INBOX"))) << folders.out.toStdString();
  EXPECT_TRUE(folders.out.contains(Name() + QStringLiteral("/Lists"))) << folders.out.toStdString();
  EXPECT_TRUE(folders.out.contains(QStringLiteral("Contacts"))) << folders.out.toStdString();

  const RunResult scan = home_.Run(QStringLiteral("scan"));
  ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  QStringList subjects;
  for (const MessageRecord& r : LoadMessageTableFile(home_.home().GetDataFileName())) subjects << r.Subject;
  EXPECT_TRUE(subjects.contains(QStringLiteral("Online hello"))) << subjects.join(u',').toStdString();
  EXPECT_TRUE(subjects.contains(QStringLiteral("Second online")));
  EXPECT_TRUE(subjects.contains(QStringLiteral("In a list")));
  EXPECT_FALSE((scan.out + scan.err).contains(kServerPassword));
}

// A scan of a local folder in a profile with an account whose server is gone never connects to it.
TEST_F(OnlineAccount, AScanOfALocalFolderLeavesTheAccountAlone) {
  const QString gone = QStringLiteral("imaps://%1@127.0.0.1:1").arg(user_);
  const RunResult configure =
      home_.Run(QStringLiteral("configure"),
                {QStringLiteral("--store"), gone, QStringLiteral("--store"),
                 home_.Path(QStringLiteral("Mail")), QStringLiteral("--scan-folder"), QStringLiteral("Mail"),
                 QStringLiteral("--include-unknown"), QStringLiteral("on")});
  ASSERT_EQ(configure.exitCode, 0) << configure.err.toStdString();
  const RunResult scan = home_.Run(QStringLiteral("scan"));
  EXPECT_EQ(scan.exitCode, 0) << scan.err.toStdString();
}

// login checks the password with the server before anything is kept: a wrong one gets the server's
// answer and exit 1; a right one is refused only because this run has no keyring, which it says.
TEST_F(OnlineAccount, LoginChecksThePasswordAndSaysWhereItCannotKeepIt) {
  ASSERT_EQ(Configure({}).exitCode, 0);
  QProcessEnvironment noKeyring = QProcessEnvironment::systemEnvironment();
  noKeyring.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/feedwell-test-bus"));
  const QStringList login = {QStringLiteral("--home"), home_.home().dir(), QStringLiteral("login"), Name()};
  const QString exe = qEnvironmentVariable("FEEDWELL_EXE");
  const RunResult wrong = RunProgram(exe, login, noKeyring, 120000, "not the password\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_FALSE(wrong.err.contains(QStringLiteral("not the password")));
  EXPECT_TRUE(wrong.err.contains(Name())) << wrong.err.toStdString();

  const RunResult right = RunProgram(exe, login, noKeyring, 120000, kServerPassword.toUtf8() + '\n');
  EXPECT_EQ(right.exitCode, 1) << right.out.toStdString();
  EXPECT_TRUE(right.err.contains(QStringLiteral("keyring"))) << right.err.toStdString();
  EXPECT_FALSE((right.out + right.err).contains(kServerPassword));

  const RunResult unknown = home_.Run(QStringLiteral("login"), {QStringLiteral("nobody@nowhere")});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(unknown.err.contains(Name())) << "lists the accounts there are: " << unknown.err.toStdString();
}

TEST_F(OnlineAccount, ConfigureRefusesBadAccountsAndOptionsOutOfPlace) {
  const struct {
    QStringList args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{QStringLiteral("--store"), QStringLiteral("imaps://mail.example.org")}, 2, "user"},
      {{QStringLiteral("--store"), QStringLiteral("imaps://a:pw@mail.example.org")}, 2, "password"},
      {{QStringLiteral("--password-command"), QStringLiteral("x")}, 2, "must follow"},
      {{QStringLiteral("--store"), home_.Path(QStringLiteral("Mail")), QStringLiteral("--ca-file"),
        QStringLiteral("/x")},
       2,
       "online account"},
      {{QStringLiteral("--store"), Url(), QStringLiteral("--ca-file"), QStringLiteral("/nonexistent/ca.pem")},
       1,
       "/nonexistent/ca.pem"},
      {{QStringLiteral("--store"), Url(), QStringLiteral("--sign-in"), QStringLiteral("magic")}, 2, "oauth2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const QByteArray before = [&] {
      QFile file(home_.home().GetSettingsFileName());
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const RunResult run = home_.Run(QStringLiteral("configure"), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    QFile after(home_.home().GetSettingsFileName());
    EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), before) << "nothing written";
  }
}

}  // namespace
}  // namespace feedwell::test
