#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "mailstore/imap/ImapAccount.h"
#include "mailstore/imap/SignIn.h"
#include "mailstore/oauth/OAuthClient.h"
#include "mailstore/oauth/RefreshTokens.h"
#include "mailstore/oauth/TokenEndpoint.h"

// Signing in to an IMAP server with an OAuth2 access token: SASL OAUTHBEARER (RFC 7628) where the
// server offers it, else XOAUTH2 (Google's and Microsoft's). Access tokens live in memory only and
// are renewed with the kept refresh token, without asking, when they are about to expire or the
// server refuses them.
namespace feedwell::mailstore::oauth {

struct OAuthOptions {
  // The account's OAuth2 settings; unset: none (the provider's preset and the packaged client id).
  std::function<OAuthSettings(const imap::ImapAccount&)> settings;
  TokenStoreOptions tokens;
  // The token endpoint's; with no CA file of its own, the account's CA file is trusted too.
  NetworkOptions network;
  // The SASL mechanisms to use, in order of preference, among those the server offers.
  std::vector<QByteArray> mechanisms{"OAUTHBEARER", "XOAUTH2"};
};

using SignInFactory = std::function<std::unique_ptr<imap::SignIn>(const imap::ImapAccount&)>;

// Makes the OAuth2 sign-ins of accounts; all of them share one memory of access tokens. A sign-in
// raises Error: when the server offers neither mechanism; when no refresh token is kept ("sign in
// with feedwell login STORE"); when the authorization server refuses the refresh token ("sign in
// again with feedwell login STORE"); when the server refuses a fresh token (with its text).
SignInFactory MakeOAuthSignInFactory(OAuthOptions options);

// The sign-in the account's method names: "oauth2" the factory's above, "password" the password
// sign-in with `password`; another method raises Error naming it.
SignInFactory MakeSignInSelection(OAuthOptions options, imap::PasswordLookup password);

// The client's first message of each mechanism.
QByteArray XOAuth2Message(const QString& user, const QString& accessToken);
QByteArray OAuthBearerMessage(const QString& user, const QString& host, quint16 port,
                              const QString& accessToken);

}  // namespace feedwell::mailstore::oauth
