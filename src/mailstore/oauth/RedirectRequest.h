#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// What the loopback listener makes of one HTTP request: the authorization server's answer,
// brought by the user's browser, or something else that must not count as one.
namespace feedwell::mailstore::oauth {

struct HttpRequestHead {
  QByteArray method;
  QByteArray target;                                       // as sent: path and query
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // names in lower case

  // The first header of that (lower-case) name, if any.
  std::optional<QByteArray> Header(const QByteArray& name) const;
};

// Parses a request head: the request line and header lines, each ended by CRLF (or LF), up to
// and without the empty line. None when it is not HTTP/1.x.
std::optional<HttpRequestHead> ParseRequestHead(const QByteArray& head);

struct RedirectVerdict {
  enum class Kind {
    Answer,          // the authorization answer for this sign-in: code or error below
    NotForUs,        // another path or method (a favicon, say): 404
    NotFromBrowser,  // not the browser's navigation to 127.0.0.1:PORT (another site's script, a
                     // DNS name rebound to us): 403
    WrongState,      // no state, or another sign-in's: 400
  };
  Kind kind = Kind::NotForUs;
  QString code;
  QString error;             // the error parameter (RFC 6749 §4.1.2.1)
  QString errorDescription;  // cut to 200 characters, control characters removed
};

// Judges a request to the listener on 127.0.0.1:`port` for the sign-in whose state is `state`.
RedirectVerdict JudgeRedirect(const HttpRequestHead& request, quint16 port, const QByteArray& state);

}  // namespace feedwell::mailstore::oauth
