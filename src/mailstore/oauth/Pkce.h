#pragma once

#include <QByteArray>

// Proof Key for Code Exchange (RFC 7636), S256 only, and the state that ties an authorization
// answer to the request it answers (RFC 6749 §10.12).
namespace feedwell::mailstore::oauth {

struct Pkce {
  QByteArray verifier;   // 43 characters of base64url from 32 random bytes; sent with the code
  QByteArray challenge;  // S256 of the verifier; sent with the authorization request
};

// A fresh verifier and its challenge, from the system's random source.
Pkce MakePkce();
// BASE64URL(SHA-256(verifier)) without padding.
QByteArray S256Challenge(const QByteArray& verifier);
// A fresh state value: 22 characters of base64url from 16 random bytes.
QByteArray MakeState();

}  // namespace feedwell::mailstore::oauth
