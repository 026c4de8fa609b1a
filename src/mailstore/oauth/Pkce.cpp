/*
 * Makes PKCE verifier and challenge pairs and state values from the system random source, all as
 * base64url without padding.
 */
#include "mailstore/oauth/Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace feedwell::mailstore::oauth {
namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray RandomBase64Url(int bytes) {
  QByteArray random(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(random.begin(), random.end());
  return random.toBase64(kBase64Url);
}

}  // namespace

QByteArray S256Challenge(const QByteArray& verifier) {
  return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kBase64Url);
}

Pkce MakePkce() {
  Pkce pkce;
  // 32 bytes encode to 43 characters, the least that RFC 7636 allows for a verifier.
  pkce.verifier = RandomBase64Url(32);
  pkce.challenge = S256Challenge(pkce.verifier);
  return pkce;
}

QByteArray MakeState() {
  return RandomBase64Url(16);
}

}  // namespace feedwell::mailstore::oauth
