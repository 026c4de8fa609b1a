/*
 * Turns a sign-in code or a refresh token into a TokenGrant by posting a form to a client's token
 * endpoint. RedeemCode and RenewAccessToken each start a Secrets list with what they send and
 * build the form; Request adds the client's credentials, posts through Post, and adds any tokens
 * from the answer to the same list. Failure text, error codes, descriptions and reason phrases
 * from the answer pass through Hide before they reach an exception. Post blocks on its own
 * QNetworkAccessManager until the reply finishes or the deadline passes, and reports a missing
 * answer in HttpAnswer.failure rather than by throwing.
 */
#include "mailstore/oauth/TokenEndpoint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "mailstore/EventWait.h"
#include "mailstore/oauth/SafeText.h"

namespace feedwell::mailstore::oauth {
namespace {

using Form = std::vector<std::pair<QString, QString>>;

// Request treats a non-empty failure as an endpoint it could not reach; status stays 0 then, or is
// 0 because the finished reply carried no HTTP status.
struct HttpAnswer {
  int status = 0;  // 0: no HTTP answer
  QString reason;
  QByteArray body;
  QString failure;  // why there is no answer
};

// Throws only for an unreadable CA file, before anything is sent; every other outcome comes back
// in the HttpAnswer.
HttpAnswer Post(const QUrl& url, const QByteArray& form, const NetworkOptions& options) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setRawHeader("Accept", "application/json");
  // Secrets go in this request's body: never to wherever a redirect points.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Each post goes to the network and nothing is stored in the HTTP cache, so no token answer is
  // served from or kept in a cache.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // The CA file adds authorities to the default configuration; with an empty caFile the request
  // keeps its default TLS settings.
  if (!options.caFile.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!tls.addCaCertificates(options.caFile))
      throw Error(QStringLiteral("the CA file %1 holds no certificate that can be read").arg(options.caFile));
    request.setSslConfiguration(tls);
  }

  // The deadline starts before the post, so the timeout bounds the whole exchange and not each
  // wait separately.
  const QDeadlineTimer deadline(options.timeout);
  // Declared after `network`, so the reply is destroyed first when the function returns.
  std::unique_ptr<QNetworkReply> reply(network.post(request, form));
  bool tooLarge = false;
  // The connection's context is the reply, so the handler goes away with it. Once the bytes
  // received pass maxAnswerBytes, the reply is aborted once; with the default 1 << 20, that
  // happens as soon as 1,048,577 bytes have arrived.
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64) {
    if (received > options.maxAnswerBytes && !tooLarge) {
      tooLarge = true;
      reply->abort();
    }
  });
  const bool finished =
      WaitUntil([&] { return reply->isFinished(); }, deadline,
                [&](QEventLoop& loop) {
                  // Quits the wait as soon as the reply finishes, instead of leaving it to the
                  // deadline.
                  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
                });
  HttpAnswer answer;
  if (!finished) {
    // Removes the progress handler and every other connection first, so the signals from abort
    // reach none of them.
    reply->disconnect();
    reply->abort();
    answer.failure = QStringLiteral("did not answer within %1").arg(DurationText(options.timeout));
    return answer;
  }
  // Checked before the status, because an aborted reply has no status or body that can be used.
  if (tooLarge) {
    // Rounded down: the default 1 << 20 bytes reads as 1024 KB.
    answer.failure = QStringLiteral("answered with more than %1 KB").arg(options.maxAnswerBytes / 1024);
    return answer;
  }
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  answer.body = reply->readAll();
  // A finished reply with no HTTP status is reported with Qt's error text; its body is still read.
  if (answer.status == 0) answer.failure = QStringLiteral("gave no answer (%1)").arg(reply->errorString());
  return answer;
}

// Drops user info, query and fragment from the URL, so a credential or parameter written into the
// configured address never reaches a message.
QString EndpointText(const OAuthClient& client) {
  return QStringLiteral("the token endpoint of %1 (%2)")
      .arg(client.providerName,
           client.tokenUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

// `form` and `secrets` are taken by value, so each call appends its own credentials and tokens
// without touching the caller's.
TokenGrant Request(const OAuthClient& client, Form form, Secrets secrets, const QString& refusal,
                   const NetworkOptions& options) {
  form.emplace_back(QStringLiteral("client_id"), client.clientId);
  // client_secret is sent only when the client has one; client_id is always sent.
  if (!client.clientSecret.isEmpty()) form.emplace_back(QStringLiteral("client_secret"), client.clientSecret);
  secrets.Add(client.clientSecret);
  const HttpAnswer answer = Post(client.tokenUrl, FormEncode(form), options);
  const QString endpoint = EndpointText(client);
  // An unreachable or silent endpoint is an Error, never a GrantRefused, so a caller can tell an
  // endpoint it could not reach from a refusal.
  if (!answer.failure.isEmpty()) throw Error(endpoint + u' ' + secrets.Hide(answer.failure));

  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
  // A body that is not a JSON object gives an empty object here, so the lookups below read empty
  // strings. The parse error is checked only after the status, so an error page on an HTTP 500 is
  // still reported by its status.
  const QJsonObject json = document.object();
  // Whatever token the answer holds stays out of every message, whatever field it came in.
  for (const char* field : {"access_token", "refresh_token", "id_token"})
    secrets.Add(json.value(QLatin1String(field)).toString());

  // An OAuth2 error answer comes with 400 (401 for a client that failed to authenticate); a
  // server's failure is not a refusal, and a renewal that meets one may well work later.
  const QString error = json.value(QLatin1String("error")).toString();
  // An "error" field counts only on 400 or 401; the same field on a 500 falls through to the HTTP
  // status check as a plain Error.
  if (!error.isEmpty() && (answer.status == 400 || answer.status == 401)) {
    // Hidden before cut: a secret cut in two would no longer be found.
    const QString code = Tame(secrets.Hide(error));
    const QString description = Tame(secrets.Hide(json.value(QLatin1String("error_description")).toString()));
    // For a provider named P, error "invalid_grant" and no description, a renewal gives "P refused
    // to renew the sign-in: invalid_grant". The code is also passed on its own so that callers can
    // branch on it.
    throw GrantRefused(QStringLiteral("%1 %2: %3%4")
                           .arg(client.providerName, refusal, code,
                                description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(description)),
                       code);
  }
  // Any other status outside 200–299 is an Error. trimmed() drops the trailing blank when the
  // reason phrase is empty.
  if (answer.status < 200 || answer.status > 299)
    throw Error(QStringLiteral("%1 answered HTTP %2 %3")
                    .arg(endpoint, QString::number(answer.status), Tame(secrets.Hide(answer.reason)))
                    .trimmed());
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    throw Error(QStringLiteral("%1 answered with something that is not JSON").arg(endpoint));

  TokenGrant grant;
  grant.accessToken = json.value(QLatin1String("access_token")).toString();
  grant.refreshToken = json.value(QLatin1String("refresh_token")).toString();
  // An access token is required; the refresh token may be missing and stays empty.
  if (grant.accessToken.isEmpty()) throw Error(QStringLiteral("%1 gave no access token").arg(endpoint));
  const QString type = json.value(QLatin1String("token_type")).toString();
  // Compared without regard to case; a missing token_type reads as empty and is refused like any
  // other type.
  if (type.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
    throw Error(QStringLiteral("%1 gave a token of type \"%2\"; only Bearer tokens can sign in")
                    .arg(endpoint, Tame(type)));
  // Seconds, as a number or (some servers) a string; an hour when not said.
  const QJsonValue expiresIn = json.value(QLatin1String("expires_in"));
  double seconds = expiresIn.isString() ? expiresIn.toString().toDouble() : expiresIn.toDouble(3600);
  // Written as !(seconds >= 0) so that NaN becomes 0 along with negative values.
  if (!(seconds >= 0)) seconds = 0;
  // Capped at 365 days (31,536,000 s) before the conversion to milliseconds; for example, 3600 s
  // gives a deadline of 3,600,000 ms.
  grant.expiry = QDeadlineTimer(static_cast<qint64>(std::min(seconds, 365.0 * 86400) * 1000));
  return grant;
}

}  // namespace

// Pairs are joined with '&' in the given order, each part UTF-8 and percent-encoded: ("a b",
// "x+y") becomes "a%20b=x%2By".
QByteArray FormEncode(const Form& form) {
  QByteArray out;
  for (const auto& [name, value] : form) {
    if (!out.isEmpty()) out += '&';
    out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return out;
}

// The code and the verifier are listed as secrets before anything is sent, so even a failure
// message cannot show them.
TokenGrant RedeemCode(const OAuthClient& client, const QString& code, const QString& redirectUri,
                      const QByteArray& verifier, const NetworkOptions& options) {
  Secrets secrets;
  secrets.Add(code);
  secrets.Add(QString::fromLatin1(verifier));
  return Request(client,
                 {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                  {QStringLiteral("code"), code},
                  {QStringLiteral("redirect_uri"), redirectUri},
                  {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)}},
                 secrets, QStringLiteral("refused to give a token for the sign-in"), options);
}

// Only the refresh token goes in the form besides the client's credentials, and it is hidden from
// every message.
TokenGrant RenewAccessToken(const OAuthClient& client, const QString& refreshToken,
                            const NetworkOptions& options) {
  Secrets secrets;
  secrets.Add(refreshToken);
  return Request(client,
                 {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                  {QStringLiteral("refresh_token"), refreshToken}},
                 secrets, QStringLiteral("refused to renew the sign-in"), options);
}

}  // namespace feedwell::mailstore::oauth
