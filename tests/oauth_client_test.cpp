// The parts of the OAuth2 sign-in that need no server: which client an account's settings give,
// PKCE and the SASL messages against the RFCs' own examples, the listener's judgement of what
// reaches it, and secrets kept out of messages.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include "common/Error.h"
#include "mailstore/oauth/Login.h"
#include "mailstore/oauth/OAuthClient.h"
#include "mailstore/oauth/OAuthSignIn.h"
#include "mailstore/oauth/Pkce.h"
#include "mailstore/oauth/RedirectRequest.h"
#include "mailstore/oauth/SafeText.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"

namespace feedwell::mailstore::oauth {
namespace {

using imap::ParseImapAccount;
using test::ErrorOf;

// The settings fields, in the order used in this file, are: provider, client id, client secret,
// authorization URL, token URL and scope.
TEST(ResolveOAuthClient, PresetsAndCustomEndpoints) {
  const imap::ImapAccount gmail = ParseImapAccount(QStringLiteral("imaps://alice@gmail.com@imap.gmail.com"));
  // With no provider named, the Google preset is chosen from the account's host, with its fixed
  // token URL and scope.
  const OAuthClient google =
      ResolveOAuthClient(gmail, {{}, QStringLiteral("id.apps"), QStringLiteral("shh"), {}, {}, {}});
  EXPECT_EQ(google.providerName, QStringLiteral("Google"));
  EXPECT_EQ(google.tokenUrl, QUrl(QStringLiteral("https://oauth2.googleapis.com/token")));
  EXPECT_EQ(google.scope, QStringLiteral("https://mail.google.com/"));
  EXPECT_EQ(google.clientSecret, QStringLiteral("shh"));
  // The preset adds access_type=offline to the authorization request.
  EXPECT_NE(std::find(google.authorizationExtras.begin(), google.authorizationExtras.end(),
                      std::pair{QStringLiteral("access_type"), QStringLiteral("offline")}),
            google.authorizationExtras.end());

  const imap::ImapAccount office =
      ParseImapAccount(QStringLiteral("imaps://bob@contoso.com@outlook.office365.com"));
  const OAuthClient microsoft = ResolveOAuthClient(office, {{}, QStringLiteral("guid"), {}, {}, {}, {}});
  EXPECT_EQ(microsoft.providerName, QStringLiteral("Microsoft"));
  EXPECT_EQ(microsoft.scope,
            QStringLiteral("https://outlook.office.com/IMAP.AccessAsUser.All offline_access"));
  // The Microsoft preset works without a client secret.
  EXPECT_TRUE(microsoft.clientSecret.isEmpty());

  const imap::ImapAccount own = ParseImapAccount(QStringLiteral("imaps://carol@mail.example.org"));
  const OAuthClient custom = ResolveOAuthClient(own, {QStringLiteral("custom"),
                                                      QStringLiteral("feedwell"),
                                                      {},
                                                      QStringLiteral("https://sso.example.org/auth"),
                                                      QStringLiteral("https://sso.example.org/token"),
                                                      QStringLiteral("imap  offline")});
  // A custom provider is named after the host of its authorization URL. Its scope has runs of
  // blanks squeezed to one.
  EXPECT_EQ(custom.providerName, QStringLiteral("sso.example.org"));
  EXPECT_EQ(custom.scope, QStringLiteral("imap offline"));
}

TEST(ResolveOAuthClient, SaysWhatToSet) {
  const imap::ImapAccount gmail = ParseImapAccount(QStringLiteral("imaps://alice@imap.gmail.com"));
  const imap::ImapAccount own = ParseImapAccount(QStringLiteral("imaps://carol@mail.example.org"));
  const QString authorize = QStringLiteral("https://sso.example.org/auth");
  // Each message is matched as a substring, so a case gives only the part that identifies it. An
  // authorization URL with no provider named counts as custom endpoints, and a client id of blanks
  // counts as none.
  struct Case {
    const char* name;
    imap::ImapAccount account;
    OAuthSettings settings;
    const char* message;
  } cases[] = {
      // This build was packaged without client ids, so an account must name one.
      {"empty client id",
       gmail,
       {},
       "alice@imap.gmail.com signs in with OAuth2 at Google, but no client id is set: "
       "set the account's OAuth2 client id"},
      {"blank client id",
       own,
       {QStringLiteral("custom"), QStringLiteral("  "), {}, authorize, authorize + u'x', {}},
       "carol@mail.example.org signs in with OAuth2 at sso.example.org, but no client id is set"},
      {"Google without its secret",
       gmail,
       {{}, QStringLiteral("id"), {}, {}, {}, {}},
       "which wants a client secret with the client id: set the account's OAuth2 client secret"},
      {"no token URL",
       own,
       {{}, QStringLiteral("id"), {}, authorize, {}, {}},
       "carol@mail.example.org signs in with OAuth2 at custom endpoints, but its token URL is not set"},
      {"plain http",
       own,
       {{}, QStringLiteral("id"), {}, QStringLiteral("http://sso.example.org/auth"), authorize, {}},
       "the OAuth2 authorization URL of carol@mail.example.org (http://sso.example.org/auth) is not an "
       "https:// "
       "address"},
      {"unknown provider",
       own,
       {QStringLiteral("yahoo"), QStringLiteral("id"), {}, {}, {}, {}},
       "names the OAuth2 provider \"yahoo\", which this program does not know: use google, microsoft or "
       "custom"},
  };
  for (const Case& c : cases) {
    // ErrorOf runs the call and returns the text of the error it raises.
    const QString error = ErrorOf([&] { ResolveOAuthClient(c.account, c.settings); });
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.name << ": " << error.toStdString();
  }
}

TEST(Pkce, MatchesTheRfcExampleAndIsFreshEachTime) {
  // RFC 7636 Appendix B.
  EXPECT_EQ(S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  const Pkce first = MakePkce();
  const Pkce second = MakePkce();
  // 32 bytes in unpadded base64url take ceil(32 × 4 / 3) = 43 characters.
  EXPECT_EQ(first.verifier.size(), 43);  // the least the RFC allows, from 32 random bytes
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$"))
                  .match(QString::fromLatin1(first.verifier))
                  .hasMatch());
  // The challenge must be the S256 transform of this same verifier.
  EXPECT_EQ(first.challenge, S256Challenge(first.verifier));
  EXPECT_NE(first.verifier, second.verifier);
  // The state must also differ from one call to the next.
  EXPECT_NE(MakeState(), MakeState());
}

// An OAUTHBEARER message starts with the GS2 header n,a=<identity>, then key=value pairs each
// ended by \x01, with one more \x01 closing it. In the identity, ',' becomes =2C and '=' becomes
// =3D.
TEST(SaslMessages, MatchTheSpecificationsExamples) {
  // RFC 7628 §4.1 (host and port as there; the token as there).
  EXPECT_EQ(OAuthBearerMessage(QStringLiteral("user@example.com"), QStringLiteral("server.example.com"), 143,
                               QStringLiteral("vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==")),
            QByteArray("n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
                       "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"));
  // ',' and '=' in the authorization identity are escaped (RFC 5801 §4).
  EXPECT_TRUE(OAuthBearerMessage(QStringLiteral("a,b=c"), QStringLiteral("h"), 993, QStringLiteral("t"))
                  .startsWith("n,a=a=2Cb=3Dc,\x01"));
  // Google's XOAUTH2 example.
  EXPECT_EQ(XOAuth2Message(QStringLiteral("someuser@example.com"),
                           QStringLiteral("ya29.vF9dft4qmTc2Nvb3RlckBhdHRh")),
            QByteArray("user=someuser@example.com\x01"
                       "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRh\x01\x01"));
}

TEST(AuthorizationUrl, CarriesThePkceChallengeAndKeepsTheEndpointsQuery) {
  OAuthClient client;
  // The endpoint's own query, which holds an encoded plus, must survive ahead of the added
  // parameters.
  client.authorizationUrl = QUrl(QStringLiteral("https://sso.example.org/auth?tenant=a%2Bb"));
  client.clientId = QStringLiteral("id+1");
  client.scope = QStringLiteral("imap offline");
  client.authorizationExtras = {{QStringLiteral("prompt"), QStringLiteral("consent")}};
  const QUrl url = AuthorizationUrl(client, QStringLiteral("http://127.0.0.1:5000/"), "challenge", "state-1",
                                    QStringLiteral("carol@example.org"));
  // FullyEncoded shows exactly the bytes that are sent, where a raw + would be read as a blank.
  const QString encoded = url.toString(QUrl::FullyEncoded);
  EXPECT_TRUE(
      encoded.startsWith(QLatin1String("https://sso.example.org/auth?tenant=a%2Bb&response_type=code&")))
      << encoded.toStdString();
  // '+' must reach the server as a plus, not as a blank.
  EXPECT_TRUE(encoded.contains(QLatin1String("client_id=id%2B1"))) << encoded.toStdString();
  // Values containing blanks, colons or slashes are compared fully decoded, since the default
  // decoding is only partial.
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
            QStringLiteral("http://127.0.0.1:5000/"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")), QStringLiteral("challenge"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), QStringLiteral("state-1"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
            QStringLiteral("imap offline"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("login_hint"), QUrl::FullyDecoded),
            QStringLiteral("carol@example.org"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("prompt")), QStringLiteral("consent"));
}

TEST(JudgeRedirect, OnlyTheBrowsersNavigationWithTheStateCounts) {
  using Kind = RedirectVerdict::Kind;
  const quint16 port = 40123;
  const QByteArray state = "s7Ate";
  const QByteArray browser =
      "Host: 127.0.0.1:40123\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n";
  struct Case {
    const char* name;
    QByteArray head;
    Kind kind;
  } cases[] = {
      {"the answer", "GET /?code=c0de&state=s7Ate HTTP/1.1\r\n" + browser, Kind::Answer},
      {"an older browser sends no Sec-Fetch", "GET /?state=s7Ate&code=c HTTP/1.0\r\nHost: 127.0.0.1:40123",
       Kind::Answer},
      {"another state", "GET /?code=c0de&state=s7Atf HTTP/1.1\r\n" + browser, Kind::WrongState},
      {"no state", "GET /?code=c0de HTTP/1.1\r\n" + browser, Kind::WrongState},
      {"two states", "GET /?code=c&state=s7Ate&state=x HTTP/1.1\r\n" + browser, Kind::WrongState},
      {"a longer state", "GET /?code=c&state=s7Ate1 HTTP/1.1\r\n" + browser, Kind::WrongState},
      {"another site's script",
       "GET /?code=c&state=s7Ate HTTP/1.1\r\n" + browser + "Origin: https://evil.example",
       Kind::NotFromBrowser},
      {"a fetch without Origin",
       "GET /?code=c&state=s7Ate HTTP/1.1\r\nHost: 127.0.0.1:40123\r\nSec-Fetch-Mode: no-cors",
       Kind::NotFromBrowser},
      {"in a frame", "GET /?code=c&state=s7Ate HTTP/1.1\r\nHost: 127.0.0.1:40123\r\nSec-Fetch-Dest: iframe",
       Kind::NotFromBrowser},
      {"a rebound host name", "GET /?code=c&state=s7Ate HTTP/1.1\r\nHost: evil.example:40123",
       Kind::NotFromBrowser},
      {"no Host", "GET /?code=c&state=s7Ate HTTP/1.1", Kind::NotFromBrowser},
      {"another port", "GET /?code=c&state=s7Ate HTTP/1.1\r\nHost: 127.0.0.1:40124", Kind::NotFromBrowser},
      {"a favicon", "GET /favicon.ico HTTP/1.1\r\n" + browser, Kind::NotForUs},
      {"a POST", "POST /?code=c&state=s7Ate HTTP/1.1\r\n" + browser, Kind::NotForUs},
  };
  for (const Case& c : cases) {
    // The head is parsed first. A head that fails to parse fails the case itself rather than
    // yielding a verdict.
    const std::optional<HttpRequestHead> head = ParseRequestHead(c.head);
    ASSERT_TRUE(head) << c.name;
    // Kinds are compared as integers so that a mismatch prints as a number.
    EXPECT_EQ(static_cast<int>(JudgeRedirect(*head, port, state).kind), static_cast<int>(c.kind)) << c.name;
  }

  const std::optional<HttpRequestHead> denied = ParseRequestHead(
      "GET /?error=access_denied&error_description=The+user%0Asaid%20no&state=s7Ate HTTP/1.1\r\n" + browser);
  // A refusal from the server still carries the right state, so it counts as an Answer. It has an
  // empty code and the error fields set.
  const RedirectVerdict verdict = JudgeRedirect(*denied, port, state);
  EXPECT_EQ(static_cast<int>(verdict.kind), static_cast<int>(Kind::Answer));
  EXPECT_TRUE(verdict.code.isEmpty());
  EXPECT_EQ(verdict.error, QStringLiteral("access_denied"));
  EXPECT_EQ(verdict.errorDescription, QStringLiteral("The user said no"));  // no line break gets through

  // These heads must not parse: empty input, a request line without a version, one with an extra
  // token, version HTTP/2, a header line with no colon, and a target not starting with /.
  for (const char* broken : {"", "GET /\r\n", "GET / HTTP/1.1 extra\r\n", "GET /?a HTTP/2\r\n",
                             "GET / HTTP/1.1\r\nno colon here\r\n", "GET noslash HTTP/1.1\r\n"})
    EXPECT_FALSE(ParseRequestHead(broken)) << broken;
}

TEST(Secrets, AreHiddenWholeAndTameTextIsBounded) {
  Secrets secrets;
  secrets.Add(QStringLiteral("tok"));
  secrets.Add(QStringLiteral("tok-longer"));
  // An empty secret changes nothing in the output below.
  secrets.Add(QString());
  // The longer secret is hidden whole, even though the shorter one also matches inside it.
  EXPECT_EQ(secrets.Hide(QStringLiteral("bad tok-longer and tok")),
            QStringLiteral("bad [hidden] and [hidden]"));
  // Tame turns the line break and the escape character into single blanks, and keeps the text to
  // 200 characters.
  const QString tamed = Tame(QStringLiteral("line\r\nbreak\x1b[31m") + QString(500, u'x'));
  EXPECT_TRUE(tamed.startsWith(QStringLiteral("line break [31m")));
  EXPECT_EQ(tamed.size(), 200);
}

}  // namespace
}  // namespace feedwell::mailstore::oauth
