/*
 * Signs OAuth2 accounts in to IMAP. Each OAuthSignIn, made per account by the factory, picks the
 * first configured SASL mechanism the server advertises. It then reuses an access token from
 * memory or renews one from the kept refresh token, and authenticates. All sign-ins from one
 * factory share a Shared block with the options and the access tokens keyed by account URL, so a
 * token won on one connection serves the next. MakeSignInSelection sends each account to this
 * factory or to the password sign-in by its method, and the message builders assemble each
 * mechanism's first client message.
 */
#include "mailstore/oauth/OAuthSignIn.h"

#include <map>

#include "common/Error.h"
#include "mailstore/imap/ImapConnection.h"
#include "mailstore/oauth/SafeText.h"

namespace feedwell::mailstore::oauth {
namespace {

// A token this close to its end is renewed before use: the sign-in and the commands after it
// should not outlive it.
constexpr qint64 kRenewBeforeMs = 60 * 1000;

// Owned jointly through shared_ptr by the factory's closure and every sign-in it made, so it lives
// as long as any of them.
struct Shared {
  OAuthOptions options;
  std::map<QString, TokenGrant> accessTokens;  // by account URL
};

class OAuthSignIn : public imap::SignIn {
 public:
  OAuthSignIn(imap::ImapAccount account, std::shared_ptr<Shared> shared)
      : account_(std::move(account)), shared_(std::move(shared)) {}

  void Run(imap::ImapConnection& connection) override {
    // Checked before any token is looked up or renewed, so a connection without encryption never
    // starts a token request.
    if (!connection.encrypted())
      throw Error(
          QStringLiteral("refusing to send the OAuth2 token of %1 without TLS").arg(account_.StoreName()));
    QByteArray mechanism;
    // The order of options.mechanisms decides, not the server's: with the defaults OAUTHBEARER is
    // taken whenever both are offered.
    for (const QByteArray& candidate : shared_->options.mechanisms) {
      if (connection.Has(("AUTH=" + candidate).constData())) {
        mechanism = candidate;
        break;
      }
    }
    if (mechanism.isEmpty())
      throw Error(QStringLiteral("%1 offers no OAuth2 sign-in (neither AUTH=OAUTHBEARER nor AUTH=XOAUTH2)")
                      .arg(connection.server()));

    // A remembered token may have been revoked or have expired early: the server's refusal of it
    // earns one renewal and one more try.
    const auto remembered = shared_->accessTokens.find(account_.url);
    // A remembered token is sent only with more than 60 s left; one expiring in 30 s is renewed at
    // once instead.
    const bool reuse = remembered != shared_->accessTokens.end() &&
                       remembered->second.expiry.remainingTime() > kRenewBeforeMs;
    QString token = reuse ? remembered->second.accessToken : Renew();
    imap::Reply reply = Authenticate(connection, mechanism, token);
    // Only a reused token earns the retry; a freshly renewed token that is refused goes straight
    // to the error, so one Run makes at most two AUTHENTICATE attempts and one renewal.
    if (!reply.ok() && reuse) {
      shared_->accessTokens.erase(account_.url);
      token = Renew();
      reply = Authenticate(connection, mechanism, token);
    }
    if (!reply.ok()) {
      // The refused token is dropped so the next Run renews, and it is masked in the server's text
      // before that text reaches the message.
      shared_->accessTokens.erase(account_.url);
      Secrets secrets;
      secrets.Add(token);
      throw Error(QStringLiteral("%1 refused the OAuth2 sign-in of %2: %3")
                      .arg(connection.server(), account_.StoreName(), secrets.Hide(reply.ServerText())));
    }
  }

 private:
  // Builds the mechanism's first message and gives the connection a challenge handler that ignores
  // the challenge's content.
  imap::Reply Authenticate(imap::ImapConnection& connection, const QByteArray& mechanism,
                           const QString& token) {
    const bool bearer = mechanism == "OAUTHBEARER";
    const QByteArray message = bearer ? OAuthBearerMessage(account_.user, account_.host, account_.port, token)
                                      : XOAuth2Message(account_.user, token);
    // A refusal comes as a challenge holding the server's error, which the client acknowledges
    // before the server says NO: with an empty answer for XOAUTH2, with ^A for OAUTHBEARER.
    return connection.Authenticate(mechanism, message, [bearer](const QByteArray&) {
      return bearer ? QByteArray("\x01") : QByteArray();
    });
  }

  // Resolves the client (through the settings hook if set, else empty settings: preset and
  // packaged id), finds the refresh token, exchanges it and caches the grant by account URL. Each
  // failure becomes an Error naming the account; GrantRefused is caught first so that a refused
  // refresh token tells the user to sign in again.
  QString Renew() {
    const OAuthOptions& options = shared_->options;
    const OAuthClient client =
        ResolveOAuthClient(account_, options.settings ? options.settings(account_) : OAuthSettings{});
    const FoundToken found = FindRefreshToken(account_, options.tokens);
    if (!found.token)
      throw Error(QStringLiteral("no OAuth2 sign-in is kept for %1 (%2): sign in with feedwell login %1")
                      .arg(account_.StoreName(), found.problem));
    NetworkOptions network = options.network;
    // The account's CA file is used for the token endpoint only when the network options name
    // none.
    if (network.caFile.isEmpty()) network.caFile = account_.caFile;
    TokenGrant grant;
    try {
      grant = RenewAccessToken(client, *found.token, network);
    } catch (const GrantRefused& refused) {
      throw Error(
          QStringLiteral("the OAuth2 sign-in of %1 no longer holds: %2; sign in again with feedwell login %1")
              .arg(account_.StoreName(), refused.message()));
    } catch (const Error& error) {
      throw Error(QStringLiteral("cannot renew the OAuth2 sign-in of %1: %2")
                      .arg(account_.StoreName(), error.message()));
    }
    // Some servers hand out a new refresh token with each renewal and forget the old one.
    if (!grant.refreshToken.isEmpty() && grant.refreshToken != *found.token)
      KeepRefreshToken(account_, grant.refreshToken, options.tokens);
    // Copied out before the next line moves the grant into the map.
    const QString token = grant.accessToken;
    shared_->accessTokens[account_.url] = std::move(grant);
    return token;
  }

  imap::ImapAccount account_;
  std::shared_ptr<Shared> shared_;
};

// RFC 7628 §3.1: the authorization identity in a GS2 header, with ',' and '=' escaped.
QByteArray Gs2Name(const QString& user) {
  // Escapes '=' before ',' so the '=' that =2C brings in is not escaped again: "a,b=c" gives
  // "a=2Cb=3Dc".
  QByteArray name = user.toUtf8();
  name.replace("=", "=3D");
  name.replace(",", "=2C");
  return name;
}

}  // namespace

QByteArray XOAuth2Message(const QString& user, const QString& accessToken) {
  // Fields end in ^A and the message in a second ^A: user "u" and token "t" give
  // "user=u^Aauth=Bearer t^A^A".
  return "user=" + user.toUtf8() + "\x01" + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01";
}

QByteArray OAuthBearerMessage(const QString& user, const QString& host, quint16 port,
                              const QString& accessToken) {
  // The GS2 header "n,a=USER," (no channel binding) comes first, then host, port and auth, each
  // ended by ^A, with a last ^A closing the list.
  return "n,a=" + Gs2Name(user) + ",\x01" + "host=" + host.toUtf8() + "\x01" +
         "port=" + QByteArray::number(port) + "\x01" + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01";
}

SignInFactory MakeOAuthSignInFactory(OAuthOptions options) {
  // Made once and captured by value in the closure, so every sign-in this factory makes sees the
  // same token memory.
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  return [shared](const imap::ImapAccount& account) -> std::unique_ptr<imap::SignIn> {
    return std::make_unique<OAuthSignIn>(account, shared);
  };
}

SignInFactory MakeSignInSelection(OAuthOptions options, imap::PasswordLookup password) {
  SignInFactory oauth = MakeOAuthSignInFactory(std::move(options));
  // The OAuth factory is built once outside the closure, so all oauth2 accounts share its token
  // memory; method names match exactly, case included.
  return [oauth, password](const imap::ImapAccount& account) -> std::unique_ptr<imap::SignIn> {
    if (account.signInMethod == QLatin1String("oauth2")) return oauth(account);
    if (account.signInMethod == QLatin1String("password")) return imap::MakePasswordSignIn(account, password);
    throw Error(QStringLiteral("%1 signs in with \"%2\", which this program cannot do (it knows password and "
                               "oauth2)")
                    .arg(account.StoreName(), account.signInMethod));
  };
}

}  // namespace feedwell::mailstore::oauth
