#pragma once

#include <QString>
#include <QUrl>
#include <utility>
#include <vector>

#include "mailstore/imap/ImapAccount.h"

// Which authorization server an online account signs in at with OAuth2, and as which client: the
// provider presets (Google, Microsoft) and custom endpoints.
namespace feedwell::mailstore::oauth {

// An account's OAuth2 settings as the profile keeps them. Empty fields take the provider's preset,
// and an empty client id (or secret) the default this build was packaged with.
struct OAuthSettings {
  QString provider;          // "google", "microsoft" or "custom"; empty: told by the IMAP host
  QString clientId;          // this program as registered with the provider
  QString clientSecret;      // only where the provider wants one (Google does, for desktop apps)
  QString authorizationUrl;  // custom endpoints (https://)
  QString tokenUrl;
  QString scope;  // space-separated; empty: the provider's
};

// Everything the sign-in needs, checked.
struct OAuthClient {
  QString providerName;  // for messages: "Google", "Microsoft", or the authorization server's host
  QUrl authorizationUrl;
  QUrl tokenUrl;
  QString scope;
  QString clientId;
  QString clientSecret;
  // More parameters of the authorization request (Google gives a refresh token only when asked).
  std::vector<std::pair<QString, QString>> authorizationExtras;
};

// The client for `account`. Raises Error naming the account and the setting to give when the
// client id is empty, a provider that needs a secret has none, the provider is unknown, or a
// custom endpoint is missing or not https://.
OAuthClient ResolveOAuthClient(const imap::ImapAccount& account, const OAuthSettings& settings);

// The preset a host belongs to ("google", "microsoft"), or empty.
QString ProviderOfHost(const QString& host);

}  // namespace feedwell::mailstore::oauth
