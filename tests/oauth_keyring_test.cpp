// Where the refresh token goes, with a real keyring: a private D-Bus session bus and
// gnome-keyring-daemon, first unlocked as a desktop login leaves it, then locked as a cron job
// finds it. With no keyring at all, oauth_server_test shows the token file in use end to end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "common/Error.h"
#include "mailstore/imap/ImapAccount.h"
#include "mailstore/oauth/RefreshTokens.h"
#include "support/EnsureApplication.h"
#include "support/PrivateKeyring.h"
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
    keyring_ = std::make_unique<test::PrivateKeyring>();
    ASSERT_NO_FATAL_FAILURE(keyring_->Start());
  }

  static void TearDownTestSuite() { keyring_.reset(); }

  TokenStoreOptions Options() const {
    TokenStoreOptions options;
    options.folder = folder_.path();
    options.keyringTimeout = std::chrono::seconds(5);
    return options;
  }

  static inline std::unique_ptr<test::PrivateKeyring> keyring_;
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
  keyring_->StopDaemon();
  ASSERT_NO_FATAL_FAILURE(keyring_->StartDaemon(false));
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
