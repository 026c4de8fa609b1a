#include "mailstore/oauth/RedirectRequest.h"

#include <QUrl>
#include <QUrlQuery>

#include "mailstore/oauth/SafeText.h"

namespace feedwell::mailstore::oauth {
namespace {

// Compares in constant time, so the time of a refusal tells nothing of the state.
bool SameSecret(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::optional<QByteArray> HttpRequestHead::Header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<HttpRequestHead> ParseRequestHead(const QByteArray& head) {
  QList<QByteArray> lines = head.split('\n');
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  if (lines.isEmpty()) return std::nullopt;
  const QList<QByteArray> parts = lines.front().split(' ');
  if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') || !parts[2].startsWith("HTTP/1."))
    return std::nullopt;
  HttpRequestHead request;
  request.method = parts[0];
  request.target = parts[1];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0) return std::nullopt;
    request.headers.emplace_back(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  return request;
}

RedirectVerdict JudgeRedirect(const HttpRequestHead& request, quint16 port, const QByteArray& state) {
  RedirectVerdict verdict;
  const QUrl target(QString::fromLatin1(request.target), QUrl::StrictMode);
  if (request.method != "GET" || !target.isValid() || target.path() != QLatin1String("/")) return verdict;

  // The authorization server sends the browser here with a redirect: a top-level navigation to
  // 127.0.0.1:PORT. A script of another site sends an Origin header and a fetch mode other than
  // "navigate"; a host name that resolves to us (DNS rebinding) shows in the Host header.
  verdict.kind = RedirectVerdict::Kind::NotFromBrowser;
  const QByteArray expectedHost = "127.0.0.1:" + QByteArray::number(port);
  const std::optional<QByteArray> host = request.Header("host");
  if (!host || host->toLower() != expectedHost) return verdict;
  if (request.Header("origin")) return verdict;
  const std::optional<QByteArray> mode = request.Header("sec-fetch-mode");
  if (mode && *mode != "navigate") return verdict;
  const std::optional<QByteArray> destination = request.Header("sec-fetch-dest");
  if (destination && *destination != "document") return verdict;

  // Form encoding (RFC 6749 Appendix B): '+' stands for a blank.
  const QUrlQuery query(target.query(QUrl::FullyEncoded).replace(u'+', QLatin1String("%20")));
  verdict.kind = RedirectVerdict::Kind::WrongState;
  const QList<QString> states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
  if (states.size() != 1 || !SameSecret(states.front().toUtf8(), state)) return verdict;

  verdict.kind = RedirectVerdict::Kind::Answer;
  verdict.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  verdict.error = Tame(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
  verdict.errorDescription =
      Tame(query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded));
  return verdict;
}

}  // namespace feedwell::mailstore::oauth
