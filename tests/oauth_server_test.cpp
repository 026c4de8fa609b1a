// The OAuth2 sign-in end to end, against real servers on 127.0.0.1 (tests/servers/oauth, started
// by the oauth_servers fixture): the test authorization server, which checks the PKCE verifier and
// can stage faults; a stand-in web browser ($BROWSER) that follows the authorization address; and
// Dovecot, whose password database asks the authorization server about each token. No keyring
// answers here (no D-Bus session), so refresh tokens go to the token file in the home.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <mutex>

#include "common/Error.h"
#include "imap_test_servers.h"
#include "mailstore/EventWait.h"
#include "mailstore/imap/ImapStore.h"
#include "mailstore/oauth/Login.h"
#include "mailstore/oauth/OAuthSignIn.h"
#include "mailstore/oauth/Pkce.h"
#include "support/CommandHome.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"

namespace feedwell::test {
namespace {

using namespace feedwell::mailstore::oauth;
namespace imap = feedwell::mailstore::imap;
using feedwell::mailstore::Application;
using feedwell::mailstore::WaitUntil;
using feedwell::mailstore::imap::ImapStoreOptions;

struct OAuthServers {
  QString baseUrl;     // the authorization server, https
  QString controlUrl;  // its introspection and control side, http
  QString caFile;
  QString work;
  QString browser;
  quint16 imapsPort = 0;
  quint16 imapPort = 0;
};

OAuthServers ReadServers() {
  const QString dir = qEnvironmentVariable("FEEDWELL_OAUTH_SERVERS");
  QFile file(dir + QStringLiteral("/oauth.env"));
  std::map<QString, QString> env;
  if (!dir.isEmpty() && file.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : file.readAll().split('\n')) {
      const qsizetype eq = line.indexOf('=');
      if (eq > 0) env[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
  }
  if (env.empty()) {
    ADD_FAILURE()
        << "no OAuth2 test servers: run the tests with ctest (the oauth_servers fixture starts them), "
           "or tests/servers/oauth/oauth-servers start DIR and set FEEDWELL_OAUTH_SERVERS=DIR";
    return {};
  }
  return {env[QStringLiteral("OAUTH_BASE_URL")],
          env[QStringLiteral("OAUTH_CONTROL_URL")],
          env[QStringLiteral("OAUTH_CA_FILE")],
          env[QStringLiteral("OAUTH_WORK")],
          env[QStringLiteral("OAUTH_BROWSER")],
          static_cast<quint16>(env[QStringLiteral("OAUTH_IMAPS_PORT")].toUInt()),
          static_cast<quint16>(env[QStringLiteral("OAUTH_IMAP_PORT")].toUInt())};
}

// Every line Qt logs while the tests run, to look for secrets in.
std::mutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;
void CollectLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines << message;
  }
  if (previousHandler) previousHandler(type, context, message);
}

class OAuthFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::EnsureGuiApplication();
    previousHandler = qInstallMessageHandler(CollectLog);
    servers_ = ReadServers();
    // No desktop: the browser is opened through xdg-open, which runs $BROWSER.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("BROWSER", servers_.browser.toUtf8());
    qputenv("FEEDWELL_TEST_BROWSER_CA", servers_.caFile.toUtf8());
    // No keyring either, as for a cron job.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/feedwell-test-bus");
  }

  void SetUp() override {
    ASSERT_FALSE(servers_.baseUrl.isEmpty());
    static int next = 0;
    ++next;
    clientId_ = QStringLiteral("client-%1-%2").arg(QCoreApplication::applicationPid()).arg(next);
    user_ = QStringLiteral("ouser%1-%2").arg(QCoreApplication::applicationPid()).arg(next);
    qputenv("FEEDWELL_TEST_BROWSER_LOG", BrowserLogPath().toUtf8());
    qputenv("FEEDWELL_TEST_BROWSER_MODE", "follow");
  }

  // Nothing secret that the authorization server issued shows anywhere but in the token file.
  void TearDown() override {
    const QJsonArray issued = State().value(QLatin1String("issued")).toArray();
    QStringList places = errors_ + trace_ + shownUrls_;
    {
      std::lock_guard<std::mutex> lock(logMutex);
      places += logLines;
    }
    QDirIterator files(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (path == TokenFilePath(home_.path())) continue;
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) places << path + u':' + QString::fromUtf8(file.readAll());
    }
    for (const QJsonValue& secret : issued) {
      for (const QString& place : places)
        EXPECT_FALSE(place.contains(secret.toString())) << "a secret shows in: " << place.toStdString();
    }
  }

  QString BrowserLogPath() const { return home_.filePath(QStringLiteral("browser.log")); }

  // The browser runs on its own: its lines may come a little after the sign-in returned.
  QStringList BrowserLog(int lines) const {
    QStringList log;
    WaitUntil(
        [&] {
          QFile file(BrowserLogPath());
          log = file.open(QIODevice::ReadOnly)
                    ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                    : QStringList();
          return log.size() >= lines;
        },
        QDeadlineTimer(20000));
    return log;
  }

  static QJsonObject Post(const QString& url, const QJsonObject& body) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
    WaitUntil([&] { return reply->isFinished(); }, QDeadlineTimer(10000));
    return QJsonDocument::fromJson(reply->readAll()).object();
  }

  QJsonObject Control(const char* what, QJsonObject body = {}) const {
    body.insert(QStringLiteral("client_id"), clientId_);
    return Post(servers_.controlUrl + QStringLiteral("/control/") + QLatin1String(what), body);
  }
  QJsonObject State() const { return Control("state"); }
  int Count(const char* what) const {
    return State().value(QLatin1String("counts")).toObject().value(QLatin1String(what)).toInt();
  }
  void Fault(const char* fault) const {
    Control("fault", QJsonObject{{QStringLiteral("faults"), QJsonArray{QString::fromLatin1(fault)}}});
  }

  imap::ImapAccount Account() const {
    imap::ImapAccount account =
        imap::ParseImapAccount(QStringLiteral("imaps://%1@127.0.0.1:%2").arg(user_).arg(servers_.imapsPort));
    account.caFile = servers_.caFile;
    account.signInMethod = QStringLiteral("oauth2");
    return account;
  }

  OAuthOptions Options() const {
    OAuthOptions options;
    const OAuthServers servers = servers_;
    const QString clientId = clientId_;
    options.settings = [servers, clientId](const imap::ImapAccount&) {
      return OAuthSettings{QStringLiteral("custom"),
                           clientId,
                           {},
                           servers.baseUrl + QStringLiteral("/authorize"),
                           servers.baseUrl + QStringLiteral("/token"),
                           QStringLiteral("imap offline")};
    };
    options.tokens.folder = home_.path();
    options.tokens.keyringTimeout = std::chrono::seconds(5);
    options.network.timeout = std::chrono::seconds(10);
    return options;
  }

  BrowserSignInOptions Browser(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    BrowserSignInOptions browser;
    browser.timeout = timeout;
    browser.showUrl = [this](const QUrl& url) { shownUrls_ << url.toString(); };
    return browser;
  }

  // Runs `action`; answers its Error's message (kept for the secrets check), or empty.
  QString ErrorOf(const std::function<void()>& action) {
    const QString error = test::ErrorOf(action);
    if (!error.isEmpty()) errors_ << error;
    return error;
  }

  std::unique_ptr<Application> Store(const OAuthOptions& options) {
    ImapStoreOptions store;
    store.cacheDir = home_.filePath(QStringLiteral("cache"));
    QDir().mkpath(store.cacheDir);
    store.signIn = MakeSignInSelection(options, nullptr);
    store.connection.onCommand = [this](const QByteArray& line) { trace_ << QString::fromUtf8(line); };
    return mailstore::imap::MakeImapStore({Account()}, std::move(store));
  }

  // Signs in (as a scan would) and answers the subject of the newest message in INBOX.
  QString NewestSubject(Application& app) {
    auto ns = app.GetNamespace(QStringLiteral("MAPI"));
    ns->Logon({}, {}, false, false);
    auto account = ns->Folders()->Item(1);
    auto folders = account->Folders();
    QString subject;
    for (int i = 1; i <= folders->Count(); ++i) {
      auto folder = folders->Item(i);
      if (folder->Name() != QLatin1String("INBOX")) continue;
      auto items = folder->Items();
      items->Sort(QStringLiteral("ReceivedTime"), true);
      subject = items->Item(1)->Subject();
    }
    ns->Logoff();
    return subject;
  }

  // Dovecot's record of how the test's user signed in: "method=OAUTHBEARER", …
  QStringList SignInMethods() const {
    QFile log(servers_.work + QStringLiteral("/dovecot/dovecot.log"));
    QStringList methods;
    if (!log.open(QIODevice::ReadOnly)) return methods;
    const QRegularExpression login(QStringLiteral("Login: user=<%1>, method=(\\w+)").arg(user_));
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
      const QRegularExpressionMatch match = login.match(line);
      if (match.hasMatch()) methods << match.captured(1);
    }
    return methods;
  }

  void PutMessage(const QByteArray& subject) {
    const ImapTestServer dovecot{
        "oauth-dovecot", servers_.imapsPort, servers_.imapPort, servers_.caFile, servers_.work, {}, false};
    MailboxWriter(dovecot, user_)
        .Append(QStringLiteral("INBOX"), "From: a@example.org\nSubject: " + subject + "\n\nHello\n",
                QDateTime::currentDateTime());
  }

  static inline OAuthServers servers_;
  QTemporaryDir home_;
  QString clientId_;
  QString user_;
  QStringList errors_;
  QStringList trace_;
  QStringList shownUrls_;
};

TEST_F(OAuthFlow, SignsInWithTheBrowserThenReadsMailAndRenewsWithoutAsking) {
  PutMessage("Read with a token");
  const KeptToken kept = LogIn(Account(), Options(), Browser());
  EXPECT_EQ(BrowserLog(2), (QStringList{QStringLiteral("authorize 302"), QStringLiteral("redirect 200")}));
  // The authorization server checked the verifier against the challenge.
  EXPECT_EQ(Count("pkce_ok"), 1);
  EXPECT_EQ(Count("pkce_failed"), 0);
  ASSERT_EQ(shownUrls_.size(), 1);
  EXPECT_TRUE(shownUrls_.front().contains(QLatin1String("code_challenge_method=S256")));

  // No keyring answered: the token file, the user's alone.
  EXPECT_FALSE(kept.inKeyring);
  EXPECT_EQ(kept.file, TokenFilePath(home_.path()));
  EXPECT_TRUE(kept.keyringProblem.contains(QLatin1String("keyring"))) << kept.keyringProblem.toStdString();
  const QFile::Permissions others = QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(QFile::permissions(kept.file) & (others | QFile::ReadOwner | QFile::WriteOwner),
            QFile::ReadOwner | QFile::WriteOwner);

  // A new run has no access token: it renews one with the kept refresh token.
  auto store = Store(Options());
  EXPECT_EQ(NewestSubject(*store), QStringLiteral("Read with a token"));
  EXPECT_EQ(Count("refresh_grants"), 1);

  // The server stops taking the access token before its time: refused, renewed, signed in.
  Control("expire");
  EXPECT_EQ(NewestSubject(*store), QStringLiteral("Read with a token"));
  EXPECT_EQ(Count("refresh_grants"), 2);
  EXPECT_EQ(Count("introspect_inactive"), 1);

  // A token about to expire is renewed before it is used, with no refused sign-in.
  Control("config", QJsonObject{{QStringLiteral("access_lifetime"), 30}});
  Control("expire");
  EXPECT_EQ(NewestSubject(*store), QStringLiteral("Read with a token"));  // refused once more
  EXPECT_EQ(NewestSubject(*store), QStringLiteral("Read with a token"));
  EXPECT_EQ(Count("refresh_grants"), 4);
  EXPECT_EQ(Count("introspect_inactive"), 2);

  // OAUTHBEARER where offered; XOAUTH2 as well, for servers that offer only that.
  OAuthOptions xoauth2 = Options();
  xoauth2.mechanisms = {"XOAUTH2"};
  EXPECT_EQ(NewestSubject(*Store(xoauth2)), QStringLiteral("Read with a token"));
  const QStringList methods = SignInMethods();
  EXPECT_TRUE(methods.contains(QStringLiteral("OAUTHBEARER"))) << methods.join(u' ').toStdString();
  EXPECT_EQ(methods.back(), QStringLiteral("XOAUTH2"));
}

// `feedwell login STORE` runs the same flow from the command line and prints the address it opens;
// later commands of the home sign in with the kept refresh token and ask nothing.
TEST_F(OAuthFlow, LoginFromTheCommandLineThenCommandsSignInAlone) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  PutMessage("Listed with a token");
  const QString home = home_.path();
  const auto run = [&](const QStringList& args) {
    const RunResult result = RunFeedwell(home, args);
    errors_ << result.out << result.err;
    return result;
  };
  ASSERT_EQ(RunFeedwell({}, {QStringLiteral("init"), home}).exitCode, 0);
  const QString store = QStringLiteral("%1@127.0.0.1").arg(user_);
  const RunResult configured =
      run({QStringLiteral("configure"), QStringLiteral("--store"),
           QStringLiteral("imaps://%1:%2").arg(store).arg(servers_.imapsPort), QStringLiteral("--ca-file"),
           servers_.caFile, QStringLiteral("--sign-in"), QStringLiteral("oauth2"),
           QStringLiteral("--oauth-provider"), QStringLiteral("custom"), QStringLiteral("--client-id"),
           clientId_, QStringLiteral("--authorization-url"), servers_.baseUrl + QStringLiteral("/authorize"),
           QStringLiteral("--token-url"), servers_.baseUrl + QStringLiteral("/token"),
           QStringLiteral("--scope"), QStringLiteral("imap offline")});
  ASSERT_EQ(configured.exitCode, 0) << configured.err.toStdString();

  const RunResult login = run({QStringLiteral("login"), store});
  ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
  EXPECT_TRUE(login.out.contains(servers_.baseUrl + QStringLiteral("/authorize?")))
      << login.out.toStdString();
  EXPECT_TRUE(login.out.contains(QLatin1String("code_challenge_method=S256")));
  EXPECT_TRUE(login.out.contains(TokenFilePath(home))) << login.out.toStdString();
  EXPECT_EQ(BrowserLog(2), (QStringList{QStringLiteral("authorize 302"), QStringLiteral("redirect 200")}));
  EXPECT_EQ(Count("pkce_ok"), 1);
  const int renewals = Count("refresh_grants");

  const RunResult folders = run({QStringLiteral("folders")});
  ASSERT_EQ(folders.exitCode, 0) << folders.err.toStdString();
  EXPECT_TRUE(folders.out.contains(store + QStringLiteral("/INBOX"))) << folders.out.toStdString();
  EXPECT_EQ(Count("authorize"), 1);                  // the browser was not asked again
  EXPECT_EQ(Count("refresh_grants"), renewals + 1);  // a new process renews its access token
}

// The check above means something: a code redeemed with another verifier than the one its
// challenge came from is refused.
TEST_F(OAuthFlow, ACodeRedeemedWithAnotherVerifierIsRefused) {
  const OAuthClient client = ResolveOAuthClient(Account(), Options().settings(Account()));
  const QString redirectUri = QStringLiteral("http://127.0.0.1:9/");
  const QUrl url = AuthorizationUrl(
      client, redirectUri, S256Challenge("the-right-verifier-0123456789-0123456789"), "state", user_);
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(servers_.caFile);
  request.setSslConfiguration(tls);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  WaitUntil([&] { return reply->isFinished(); }, QDeadlineTimer(10000));
  const QString code = QUrlQuery(reply->header(QNetworkRequest::LocationHeader).toUrl())
                           .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  ASSERT_FALSE(code.isEmpty());

  NetworkOptions options;
  options.caFile = servers_.caFile;
  const QString error = ErrorOf(
      [&] { RedeemCode(client, code, redirectUri, "the-wrong-verifier-0123456789-0123456789", options); });
  EXPECT_EQ(error, QStringLiteral(
                       "127.0.0.1 refused to give a token for the sign-in: invalid_grant (PKCE mismatch)"));
  EXPECT_EQ(Count("pkce_failed"), 1);
  EXPECT_EQ(Count("pkce_ok"), 0);
}

TEST_F(OAuthFlow, ARevokedRefreshTokenAsksToSignInAgain) {
  PutMessage("Before the revocation");
  LogIn(Account(), Options(), Browser());
  auto store = Store(Options());
  EXPECT_EQ(NewestSubject(*store), QStringLiteral("Before the revocation"));

  Control("revoke");
  const QString storeName = Account().StoreName();
  const QString error = ErrorOf([&] { NewestSubject(*Store(Options())); });
  EXPECT_TRUE(error.contains(QStringLiteral("refused to renew the sign-in: invalid_grant")) &&
              error.endsWith(QStringLiteral("sign in again with feedwell login %1").arg(storeName)))
      << error.toStdString();
  // The store that remembered an access token finds it refused too, and then the same.
  EXPECT_TRUE(
      ErrorOf([&] { NewestSubject(*store); }).endsWith(QStringLiteral("feedwell login %1").arg(storeName)));

  // A server that repeats the token in its refusal does not get it into the message.
  Fault("echo");
  const QString echoed = ErrorOf([&] { NewestSubject(*Store(Options())); });
  EXPECT_TRUE(echoed.contains(QLatin1String("(Bad token [hidden])"))) << echoed.toStdString();

  // With no token kept at all, it says how to get one.
  QFile::remove(TokenFilePath(home_.path()));
  const QString none = ErrorOf([&] { NewestSubject(*Store(Options())); });
  EXPECT_TRUE(none.contains(QStringLiteral("no OAuth2 sign-in is kept for %1").arg(storeName)) &&
              none.endsWith(QStringLiteral(": sign in with feedwell login %1").arg(storeName)))
      << none.toStdString();
}

TEST_F(OAuthFlow, RenewalsThatBringANewRefreshTokenKeepIt) {
  Control("config", QJsonObject{{QStringLiteral("rotate"), true}});
  PutMessage("Rotated");
  LogIn(Account(), Options(), Browser());
  EXPECT_EQ(NewestSubject(*Store(Options())), QStringLiteral("Rotated"));
  // The first refresh token is spent; the second run works only with the one kept from the first.
  EXPECT_EQ(NewestSubject(*Store(Options())), QStringLiteral("Rotated"));
  EXPECT_EQ(Count("refresh_grants"), 2);
}

// What reaches the listener, and what the authorization server answers, other than a plain yes.
TEST_F(OAuthFlow, BrowserAnswersThatAreNotAPlainYes) {
  struct Case {
    const char* name;
    const char* mode;              // the stand-in browser's
    const char* fault;             // the authorization endpoint's, or null
    std::vector<const char*> log;  // the browser's steps and what the listener answered
    const char* error;             // null: the sign-in succeeds
    int codeGrants;
  } cases[] = {
      {"another site's request first",
       "other-origin",
       nullptr,
       {"authorize 302", "other-origin 403", "redirect 200"},
       nullptr,
       1},
      {"the answer twice", "twice", nullptr, {"authorize 302", "redirect 200", "again refused"}, nullptr, 1},
      {"a wrong state",
       "wrong-state",
       nullptr,
       {"authorize 302", "wrong-state 400"},
       "brought no answer within 3 s (was it closed before the sign-in ended?); one answer that did not "
       "belong "
       "to this sign-in was refused",
       0},
      {"the browser closed",
       "close",
       nullptr,
       {"authorize 302"},
       "was not finished: the web browser brought no answer within 3 s (was it closed before the sign-in "
       "ended?)",
       0},
      {"the user said no",
       "follow",
       "deny",
       {"authorize 302", "redirect 200"},
       "127.0.0.1 did not allow the sign-in of %1: access_denied (The user said no)",
       0},
      {"no code",
       "follow",
       "nocode",
       {"authorize 302", "redirect 200"},
       "the answer of 127.0.0.1 to the sign-in of %1 carried no authorization code",
       0},
  };
  for (const Case& c : cases) {
    SetUp();
    QFile::remove(BrowserLogPath());
    qputenv("FEEDWELL_TEST_BROWSER_MODE", c.mode);
    if (c.fault) Fault(c.fault);
    QElapsedTimer timer;
    timer.start();
    const QString error = ErrorOf([&] { LogIn(Account(), Options(), Browser(std::chrono::seconds(3))); });
    if (c.error)
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.error).replace(QLatin1String("%1"), user_)))
          << c.name << ": " << error.toStdString();
    else
      EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
    QStringList log;
    for (const char* line : c.log) log << QString::fromLatin1(line);
    EXPECT_EQ(BrowserLog(static_cast<int>(log.size())), log) << c.name;
    EXPECT_EQ(Count("code_grants"), c.codeGrants) << c.name;
    EXPECT_LT(timer.elapsed(), 20000) << c.name;
    TearDown();
  }
}

TEST_F(OAuthFlow, TokenEndpointFailuresAreNamedAndKeepNothing) {
  struct Case {
    const char* fault;
    const char* error;
  } cases[] = {
      {"400", "127.0.0.1 refused to give a token for the sign-in: invalid_request (Staged failure)"},
      {"500", "the token endpoint of 127.0.0.1 (%1/token) answered HTTP 500 Internal Server Error"},
      {"garbage", "the token endpoint of 127.0.0.1 (%1/token) answered with something that is not JSON"},
      {"close", "the token endpoint of 127.0.0.1 (%1/token) gave no answer ("},
      {"hang", "the token endpoint of 127.0.0.1 (%1/token) did not answer within 2 s"},
  };
  for (const Case& c : cases) {
    SetUp();
    QFile::remove(TokenFilePath(home_.path()));
    OAuthOptions options = Options();
    options.network.timeout = std::chrono::seconds(2);
    // Qt sends a request again, up to three times, when the connection closed before any answer.
    for (int i = QByteArray(c.fault) == "close" ? 4 : 1; i > 0; --i) Fault(c.fault);
    const QString error = ErrorOf([&] { LogIn(Account(), options, Browser()); });
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.error).replace(QLatin1String("%1"), servers_.baseUrl)))
        << c.fault << ": " << error.toStdString();
    EXPECT_FALSE(QFile::exists(TokenFilePath(home_.path()))) << c.fault;
    TearDown();
  }
}

TEST_F(OAuthFlow, AnEmptyClientIdIsNamedBeforeAnyBrowserOpens) {
  OAuthOptions options = Options();
  options.settings = [](const imap::ImapAccount&) {
    OAuthSettings settings;
    settings.provider = QStringLiteral("microsoft");
    return settings;
  };
  bool opened = false;
  BrowserSignInOptions browser = Browser();
  browser.openBrowser = [&](const QUrl&) { return opened = true; };
  const QString error = ErrorOf([&] { LogIn(Account(), options, browser); });
  EXPECT_TRUE(
      error.startsWith(QStringLiteral("%1 signs in with OAuth2 at Microsoft, but no client id is set: set "
                                      "the account's OAuth2 client id")
                           .arg(Account().StoreName())))
      << error.toStdString();
  EXPECT_FALSE(opened);
  // The same from a scan.
  EXPECT_EQ(ErrorOf([&] { NewestSubject(*Store(options)); }), error);
}

}  // namespace
}  // namespace feedwell::test
