/*
 * Builds the authorization address and runs the browser sign-in around it. SignInWithBrowser makes
 * a PKCE pair and a state, then opens a LoopbackRedirect first so its redirect URI, with the
 * chosen port, can go into the address. It shows or opens the address and waits for the redirect.
 * Error answers become Error texts; otherwise the code is redeemed with the same redirect URI and
 * the PKCE verifier. LogIn resolves the client from the account's settings, supplies the CA file
 * and keeps the refresh token.
 */
#include "mailstore/oauth/Login.h"

#include <QDeadlineTimer>

#include "common/Error.h"
#include "mailstore/EventWait.h"
#include "mailstore/oauth/LoopbackRedirect.h"
#include "mailstore/oauth/Pkce.h"

namespace feedwell::mailstore::oauth {

QUrl AuthorizationUrl(const OAuthClient& client, const QString& redirectUri, const QByteArray& challenge,
                      const QByteArray& state, const QString& loginHint) {
  // The fixed parameters come first, then scope and login_hint only when set, then the client's
  // extras. An extra with the name of a fixed parameter is added as well, not put in its place.
  std::vector<std::pair<QString, QString>> parameters{
      {QStringLiteral("response_type"), QStringLiteral("code")},
      {QStringLiteral("client_id"), client.clientId},
      {QStringLiteral("redirect_uri"), redirectUri},
      {QStringLiteral("state"), QString::fromLatin1(state)},
      {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
  };
  if (!client.scope.isEmpty()) parameters.emplace_back(QStringLiteral("scope"), client.scope);
  if (!loginHint.isEmpty()) parameters.emplace_back(QStringLiteral("login_hint"), loginHint);
  for (const auto& extra : client.authorizationExtras) parameters.push_back(extra);
  QUrl url = client.authorizationUrl;
  // A query already in the client's address is kept. For example, "…/auth?tenant=x" becomes
  // "…/auth?tenant=x&response_type=code&…".
  const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
  url.setQuery(
      QString::fromLatin1(query.isEmpty() ? FormEncode(parameters) : query + '&' + FormEncode(parameters)),
      QUrl::StrictMode);
  return url;
}

TokenGrant SignInWithBrowser(const OAuthClient& client, const QString& loginHint,
                             const BrowserSignInOptions& browser, const NetworkOptions& network) {
  const Pkce pkce = MakePkce();
  const QByteArray state = MakeState();
  // The listener must exist before the address is built, because the redirect URI carries the port
  // the system picked.
  LoopbackRedirect redirect(state);
  const QUrl url = AuthorizationUrl(client, redirect.RedirectUri(), pkce.challenge, state, loginHint);
  // showUrl runs before the browser is opened, so the address is shown even when opening fails.
  if (browser.showUrl) browser.showUrl(url);
  const bool opened = browser.openBrowser && browser.openBrowser(url);
  // This raises only when no one will see the address. With showUrl set, a failed open is
  // tolerated and the user can use the shown address.
  if (!opened && !browser.showUrl)
    throw Error(
        QStringLiteral("no web browser could be opened for the sign-in at %1; open this address in one: %2")
            .arg(client.providerName, url.toString(QUrl::FullyEncoded)));

  // The timeout counts from here, after the browser was asked to open.
  const std::optional<LoopbackRedirect::Answer> answer = redirect.Wait(QDeadlineTimer(browser.timeout));
  const QString who = loginHint.isEmpty() ? client.providerName : loginHint;
  if (!answer) {
    // refused counts requests that came but did not belong to this sign-in: 0 adds nothing, 1 the
    // singular sentence, 3 "; 3 answers … were refused".
    const int refused = redirect.refused();
    throw Error(
        QStringLiteral("the sign-in of %1 was not finished: the web browser brought no answer within %2 (was "
                       "it closed before the sign-in ended?)%3")
            .arg(who, DurationText(browser.timeout),
                 refused == 0 ? QString()
                 : refused == 1
                     ? QStringLiteral("; one answer that did not belong to this sign-in was refused")
                     : QStringLiteral("; %1 answers that did not belong to this sign-in were refused")
                           .arg(refused)));
  }
  // The error is checked before the code, so an answer carrying both is refused.
  if (!answer->error.isEmpty())
    throw Error(QStringLiteral("%1 did not allow the sign-in of %2: %3%4")
                    .arg(client.providerName, who, answer->error,
                         answer->errorDescription.isEmpty()
                             ? QString()
                             : QStringLiteral(" (%1)").arg(answer->errorDescription)));
  if (answer->code.isEmpty())
    throw Error(QStringLiteral("the answer of %1 to the sign-in of %2 carried no authorization code")
                    .arg(client.providerName, who));
  // The redirect URI must equal the one in the address, and the verifier must match the challenge
  // that was sent.
  return RedeemCode(client, answer->code, redirect.RedirectUri(), pkce.verifier, network);
}

KeptToken LogIn(const imap::ImapAccount& account, const OAuthOptions& options,
                const BrowserSignInOptions& browser) {
  const OAuthClient client =
      ResolveOAuthClient(account, options.settings ? options.settings(account) : OAuthSettings{});
  NetworkOptions network = options.network;
  // A CA file set only on the account also applies to the token requests.
  if (network.caFile.isEmpty()) network.caFile = account.caFile;
  const TokenGrant grant = SignInWithBrowser(client, account.user, browser, network);
  // Without a refresh token no later sign-in could happen without the browser, so this fails now
  // instead of keeping nothing.
  if (grant.refreshToken.isEmpty())
    throw Error(
        QStringLiteral("%1 gave no refresh token for %2, so Feedwell could not sign in later without you; "
                       "check the account's OAuth2 scope (Microsoft wants offline_access in it)")
            .arg(client.providerName, account.StoreName()));
  return KeepRefreshToken(account, grant.refreshToken, options.tokens);
}

}  // namespace feedwell::mailstore::oauth
