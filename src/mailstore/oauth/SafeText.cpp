/*
 * Tame fits outside text for messages: it reads at most 400 characters, blanks non-printable ones,
 * collapses whitespace and cuts the result to 200 with an ellipsis. Secrets collects non-empty
 * strings and replaces each with [hidden].
 */
#include "mailstore/oauth/SafeText.h"

#include <algorithm>

namespace feedwell::mailstore::oauth {

QString Tame(const QString& text) {
  QString out;
  out.reserve(std::min<qsizetype>(text.size(), 400));
  for (QChar c : text.left(400)) out += c.isPrint() ? c : QChar(u' ');
  out = out.simplified();
  // 250 characters become 199 plus the ellipsis, 200 in all.
  if (out.size() > 200) out = out.left(199) + QChar(0x2026);
  return out;
}

void Secrets::Add(const QString& secret) {
  if (!secret.isEmpty()) secrets_ << secret;
}

QString Secrets::Hide(QString text) const {
  // Longest first, so a secret that holds another is hidden whole.
  QStringList order = secrets_;
  std::sort(order.begin(), order.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& secret : order) text.replace(secret, QStringLiteral("[hidden]"));
  return text;
}

}  // namespace feedwell::mailstore::oauth
