// Where the refresh token goes, with a real keyring: a private D-Bus session bus and
// gnome-keyring-daemon, first unlocked as a desktop login leaves it, then locked as a cron job
// finds it. With no keyring at all, oauth_server_test shows the token file in use end to end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "common/Error.h"
#include "mailstore/imap/ImapAccount.h"
#include "mailstore/oauth/RefreshTokens.h"
#include "support/EnsureApplication.h"
#include "support/QtPrinters.h"

namespace feedwell::mailstore::oauth {
namespace {

const imap::ImapAccount kAccount = imap::ParseImapAccount(QStringLiteral("imaps://kate@imap.example.org"));
const imap::ImapAccount kOther = imap::ParseImapAccount(QStringLiteral("imap://kate@imap.example.org"));

QJsonObject TokenFile(const QString& folder) {
  QFile file(TokenFilePath(folder));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

class Keyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::EnsureApplication();
    keyringHome_ = new QTemporaryDir;
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--print-pid=1")});
    ASSERT_TRUE(bus.waitForFinished(10000));
    const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2);
    busPid_ = lines[1].trimmed().toLongLong();
    qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed());
    StartDaemon(true);
  }

  static void TearDownTestSuite() {
    StopDaemon();
    if (busPid_ > 0) QProcess::execute(QStringLiteral("kill"), {QString::number(busPid_)});
    delete keyringHome_;
    keyringHome_ = nullptr;
  }

  // gnome-keyring-daemon on the private bus; `unlock`: with the login password, as a desktop
  // login starts it, else with its login keyring locked.
  static void StartDaemon(bool unlock) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), keyringHome_->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), keyringHome_->path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), keyringHome_->path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    daemon_ = new QProcess;
    daemon_->setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlock) arguments << QStringLiteral("--unlock");
    daemon_->start(QStringLiteral("gnome-keyring-daemon"), arguments);
    ASSERT_TRUE(daemon_->waitForStarted(10000));
    // Written now: no event loop runs here to send it later.
    if (unlock) daemon_->write("login-password"), daemon_->waitForBytesWritten(5000);
    daemon_->closeWriteChannel();
    for (int i = 0; i < 100; ++i) {
      QProcess ask;
      ask.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
      ask.waitForFinished(5000);
      if (ask.readAllStandardOutput().contains("boolean true")) return;
      QThread::msleep(100);
    }
    FAIL() << "gnome-keyring-daemon did not come up: " << daemon_->readAllStandardError().toStdString();
  }

  static void StopDaemon() {
    if (!daemon_) return;
    daemon_->kill();
    daemon_->waitForFinished(5000);
    delete daemon_;
    daemon_ = nullptr;
  }

  TokenStoreOptions Options() const {
    TokenStoreOptions options;
    options.folder = folder_.path();
    options.keyringTimeout = std::chrono::seconds(5);
    return options;
  }

  static inline QTemporaryDir* keyringHome_ = nullptr;
  static inline QProcess* daemon_ = nullptr;
  static inline qint64 busPid_ = 0;
  QTemporaryDir folder_;
};

// Runs before the keyring is locked (tests run in the order written).
TEST_F(Keyring, AnUnlockedKeyringHoldsTheTokenAndNothingLingersOnDisk) {
  // A token kept while no keyring answered, from an earlier sign-in.
  QFile file(TokenFilePath(folder_.path()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"imaps://kate@imap.example.org": "old-token", "imap://kate@imap.example.org": "other"})");
  file.close();

  const KeptToken kept = KeepRefreshToken(kAccount, QStringLiteral("new-token"), Options());
  EXPECT_TRUE(kept.inKeyring) << kept.keyringProblem.toStdString();
  EXPECT_TRUE(kept.file.isEmpty());
  // The old token left the file; the other account's stayed.
  EXPECT_EQ(TokenFile(folder_.path()),
            (QJsonObject{{QStringLiteral("imap://kate@imap.example.org"), QStringLiteral("other")}}));
  EXPECT_EQ(FindRefreshToken(kAccount, Options()).token, QStringLiteral("new-token"));
  EXPECT_EQ(FindRefreshToken(kOther, Options()).token, QStringLiteral("other"));

  ForgetRefreshToken(kAccount, Options());
  const FoundToken gone = FindRefreshToken(kAccount, Options());
  EXPECT_FALSE(gone.token);
  EXPECT_EQ(
      gone.problem,
      QStringLiteral("the desktop keyring holds none, and %1 holds none").arg(TokenFilePath(folder_.path())));
}

TEST_F(Keyring, ALockedKeyringSendsTheTokenToTheFile) {
  StopDaemon();
  StartDaemon(false);
  QElapsedTimer timer;
  timer.start();
  const KeptToken kept = KeepRefreshToken(kAccount, QStringLiteral("locked-out"), Options());
  EXPECT_FALSE(kept.inKeyring);
  EXPECT_EQ(kept.file, TokenFilePath(folder_.path()));
  EXPECT_FALSE(kept.keyringProblem.isEmpty());
  EXPECT_EQ(TokenFile(folder_.path()).value(kAccount.url).toString(), QStringLiteral("locked-out"));
  EXPECT_EQ(QFile::permissions(kept.file) & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(FindRefreshToken(kAccount, Options()).token, QStringLiteral("locked-out"));
  // Each keyring wait is bounded: a cron job does not hang on a keyring that never answers.
  EXPECT_LT(timer.elapsed(), 30000);

  // Neither place: the keyring's problem and the file's, named.
  TokenStoreOptions nowhere = Options();
  nowhere.folder = folder_.filePath(QStringLiteral("missing"));
  try {
    KeepRefreshToken(kOther, QStringLiteral("x"), nowhere);
    ADD_FAILURE() << "kept without a keyring or a folder";
  } catch (const Error& error) {
    const QString message = error.message();
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("the OAuth2 sign-in of kate@imap.example.org cannot be kept: ")) &&
        message.contains(QLatin1String("keyring")) &&
        message.endsWith(QStringLiteral(", and cannot write the token file %1: its folder does not exist")
                             .arg(TokenFilePath(nowhere.folder))))
        << message.toStdString();
  }
}

}  // namespace
}  // namespace feedwell::mailstore::oauth
