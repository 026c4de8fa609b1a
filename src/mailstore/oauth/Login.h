#pragma once

#include <QUrl>
#include <chrono>
#include <functional>

#include "mailstore/imap/ImapAccount.h"
#include "mailstore/oauth/BrowserOpener.h"
#include "mailstore/oauth/OAuthClient.h"
#include "mailstore/oauth/OAuthSignIn.h"
#include "mailstore/oauth/RefreshTokens.h"
#include "mailstore/oauth/TokenEndpoint.h"

// The OAuth2 sign-in of a native application (RFC 8252): the authorization code flow with PKCE
// (S256) in the user's web browser, the answer brought to a listener on 127.0.0.1 at a port the
// system picks, and the code redeemed for tokens.
namespace feedwell::mailstore::oauth {

struct BrowserSignInOptions {
  // How long the user has to sign in, after which the listener closes.
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  // Shown the authorization address before the browser opens (the command line prints it).
  std::function<void(const QUrl&)> showUrl;
  // Opens the address in a web browser; answers false when it could not.
  std::function<bool(const QUrl&)> openBrowser = OpenInSystemBrowser;
};

// The authorization request's address for `client`, asking for `loginHint` to sign in.
QUrl AuthorizationUrl(const OAuthClient& client, const QString& redirectUri, const QByteArray& challenge,
                      const QByteArray& state, const QString& loginHint);

// Runs the flow for `loginHint` and answers the tokens. Raises Error: when the browser cannot be
// opened and no one is shown the address; when no answer comes in time (the user closed the
// browser); when the authorization server answers with an error or without a code; and as
// RedeemCode does.
TokenGrant SignInWithBrowser(const OAuthClient& client, const QString& loginHint,
                             const BrowserSignInOptions& browser, const NetworkOptions& network);

// `feedwell login` for an OAuth2 account: signs in with the browser and keeps the refresh token
// (RefreshTokens.h), answering where it went. Raises Error as above, when the account's settings
// name no client id, and when the server gives no refresh token.
KeptToken LogIn(const imap::ImapAccount& account, const OAuthOptions& options,
                const BrowserSignInOptions& browser);

}  // namespace feedwell::mailstore::oauth
