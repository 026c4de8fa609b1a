/*
 * Turns an account's OAuth2 settings into a checked client. ResolveOAuthClient picks the provider
 * from the setting, else from the IMAP host through ProviderOfHost, else custom. It then takes
 * endpoints and scope from a built-in preset or from the account's own https endpoints. The
 * packaged client id and secret are used only when no id is set. It raises Error for an unknown
 * provider, a missing or non-https custom endpoint, a missing client id, or a missing secret where
 * the preset wants one.
 */
#include "mailstore/oauth/OAuthClient.h"

#include "common/Error.h"

// The client ids this build was packaged with (CMake: FEEDWELL_GOOGLE_CLIENT_ID and so on); empty
// unless a packager registered the program with the provider.
#ifndef FEEDWELL_GOOGLE_CLIENT_ID
#define FEEDWELL_GOOGLE_CLIENT_ID ""
#endif
#ifndef FEEDWELL_GOOGLE_CLIENT_SECRET
#define FEEDWELL_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef FEEDWELL_MICROSOFT_CLIENT_ID
#define FEEDWELL_MICROSOFT_CLIENT_ID ""
#endif

namespace feedwell::mailstore::oauth {
namespace {

// One built-in provider: key is matched against the lower-cased provider setting, name appears in
// messages, the packaged id and secret are compile-time defaults that may be empty, and extras are
// added to the authorization request.
struct Preset {
  const char* key;
  const char* name;
  const char* authorizationUrl;
  const char* tokenUrl;
  const char* scope;
  const char* packagedClientId;
  const char* packagedClientSecret;
  bool needsSecret;
  std::vector<std::pair<QString, QString>> extras;
};

// Built on the first call as a function-local static and returned by reference; the two keys
// differ, so a lookup matches at most one preset.
const std::vector<Preset>& Presets() {
  static const std::vector<Preset> presets{
      {"google",
       "Google",
       "https://accounts.google.com/o/oauth2/v2/auth",
       "https://oauth2.googleapis.com/token",
       "https://mail.google.com/",
       FEEDWELL_GOOGLE_CLIENT_ID,
       FEEDWELL_GOOGLE_CLIENT_SECRET,
       true,
       // Without these, Google hands out no refresh token, or none on a second sign-in.
       {{QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")}}},
      {"microsoft",
       "Microsoft",
       "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
       "https://login.microsoftonline.com/common/oauth2/v2.0/token",
       "https://outlook.office.com/IMAP.AccessAsUser.All offline_access",
       FEEDWELL_MICROSOFT_CLIENT_ID,
       "",
       false,
       {}},
  };
  return presets;
}

// Trims the text and parses it strictly: blank text is reported as unset, and a parse failure, a
// scheme other than https or an empty host is refused. The trimmed URL is returned, so surrounding
// blanks in the setting do no harm.
QUrl CheckedEndpoint(const imap::ImapAccount& account, const QString& text, const char* what) {
  if (text.trimmed().isEmpty())
    throw Error(QStringLiteral("%1 signs in with OAuth2 at custom endpoints, but its %2 is not set: set the "
                               "account's OAuth2 authorization URL and token URL")
                    .arg(account.StoreName(), QLatin1String(what)));
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    throw Error(QStringLiteral("the OAuth2 %1 of %2 (%3) is not an https:// address")
                    .arg(QLatin1String(what), account.StoreName(), text));
  return url;
}

}  // namespace

// Lowers the host before comparing, so "IMAP.Gmail.com" gives "google"; any other host, an empty
// one included, gives an empty string, which ResolveOAuthClient turns into custom.
QString ProviderOfHost(const QString& host) {
  const QString name = host.toLower();
  if (name == QLatin1String("imap.gmail.com") || name == QLatin1String("imap.googlemail.com"))
    return QStringLiteral("google");
  if (name == QLatin1String("outlook.office365.com") || name == QLatin1String("outlook.office.com") ||
      name == QLatin1String("imap-mail.outlook.com"))
    return QStringLiteral("microsoft");
  return {};
}

OAuthClient ResolveOAuthClient(const imap::ImapAccount& account, const OAuthSettings& settings) {
  // An explicit provider setting wins over the host: an empty setting with host imap.gmail.com
  // gives google, and an empty setting with an unknown host gives custom.
  QString provider = settings.provider.trimmed().toLower();
  if (provider.isEmpty()) provider = ProviderOfHost(account.host);
  if (provider.isEmpty()) provider = QStringLiteral("custom");

  OAuthClient client;
  client.clientId = settings.clientId.trimmed();
  client.clientSecret = settings.clientSecret.trimmed();
  // simplified() trims and collapses runs of whitespace, so a scope typed over several lines still
  // goes out space-separated; an empty result takes the preset's scope further down.
  client.scope = settings.scope.simplified();
  bool needsSecret = false;
  if (provider == QLatin1String("custom")) {
    client.authorizationUrl = CheckedEndpoint(account, settings.authorizationUrl, "authorization URL");
    client.tokenUrl = CheckedEndpoint(account, settings.tokenUrl, "token URL");
    // A custom client has no preset name, so messages name the authorization server's host;
    // needsSecret stays false, so a custom client may go without a secret.
    client.providerName = client.authorizationUrl.host();
  } else {
    const Preset* preset = nullptr;
    for (const Preset& candidate : Presets()) {
      if (provider == QLatin1String(candidate.key)) preset = &candidate;
    }
    if (!preset)
      throw Error(QStringLiteral("%1 names the OAuth2 provider \"%2\", which this program does not know: use "
                                 "google, microsoft or custom")
                      .arg(account.StoreName(), settings.provider));
    client.providerName = QLatin1String(preset->name);
    client.authorizationUrl = QUrl(QLatin1String(preset->authorizationUrl));
    client.tokenUrl = QUrl(QLatin1String(preset->tokenUrl));
    // A scope the account sets replaces the preset's whole rather than adding to it.
    if (client.scope.isEmpty()) client.scope = QLatin1String(preset->scope);
    client.authorizationExtras = preset->extras;
    needsSecret = preset->needsSecret;
    // The packaged secret belongs to the packaged id only.
    if (client.clientId.isEmpty()) {
      // A user's own secret, if set, stays alongside the packaged id; the packaged secret fills in
      // only when the user left the secret empty too.
      client.clientId = QString::fromUtf8(preset->packagedClientId);
      if (client.clientSecret.isEmpty())
        client.clientSecret = QString::fromUtf8(preset->packagedClientSecret);
    }
  }
  // Also reached for a preset whose packaged id is empty, so a build without one needs the id in
  // the account settings.
  if (client.clientId.isEmpty())
    throw Error(QStringLiteral("%1 signs in with OAuth2 at %2, but no client id is set: set the account's "
                               "OAuth2 client id (you get one by registering Feedwell with %2 as a desktop "
                               "application)")
                    .arg(account.StoreName(), client.providerName));
  // Only a preset with needsSecret can fail here (Google); Microsoft and custom clients pass with
  // an empty secret.
  if (needsSecret && client.clientSecret.isEmpty())
    throw Error(QStringLiteral("%1 signs in with OAuth2 at %2, which wants a client secret with the client "
                               "id: set the account's OAuth2 client secret")
                    .arg(account.StoreName(), client.providerName));
  return client;
}

}  // namespace feedwell::mailstore::oauth
