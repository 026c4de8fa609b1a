#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "mailstore/oauth/OAuthClient.h"

// The client of an authorization server's token endpoint (RFC 6749 §4.1.3 and §6), on
// QNetworkAccessManager: the authorization code is redeemed for tokens, and access tokens are
// renewed with the refresh token. Every wait lets the calling thread handle its events. No secret
// sent or received ever reaches a message.
namespace feedwell::mailstore::oauth {

struct TokenGrant {
  QString accessToken;
  QString refreshToken;  // empty when the server sent none (a renewal keeps the one it had)
  QDeadlineTimer expiry;
};

struct NetworkOptions {
  std::chrono::milliseconds timeout{30000};
  // A PEM file of certificate authorities trusted besides the system's (a private CA).
  QString caFile;
  // The most an answer may bring.
  qint64 maxAnswerBytes = 1 << 20;
};

// The authorization server answered with an OAuth2 error (RFC 6749 §5.2): the grant is refused.
class GrantRefused : public Error {
 public:
  GrantRefused(const QString& message, QString code) : Error(message), code_(std::move(code)) {}
  const QString& code() const { return code_; }  // "invalid_grant", "invalid_client", …

 private:
  QString code_;
};

// application/x-www-form-urlencoded: every byte but the unreserved ones escaped ('+' included,
// which a server would read as a blank).
QByteArray FormEncode(const std::vector<std::pair<QString, QString>>& form);

// Redeems an authorization code, proving the PKCE verifier. Raises GrantRefused when the server
// refuses, Error when it cannot be reached, times out, or answers something else than a token.
TokenGrant RedeemCode(const OAuthClient& client, const QString& code, const QString& redirectUri,
                      const QByteArray& verifier, const NetworkOptions& options);

// A new access token for `refreshToken`. Raises as RedeemCode.
TokenGrant RenewAccessToken(const OAuthClient& client, const QString& refreshToken,
                            const NetworkOptions& options);

}  // namespace feedwell::mailstore::oauth
