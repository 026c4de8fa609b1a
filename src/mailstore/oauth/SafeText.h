#pragma once

#include <QString>
#include <QStringList>

// Messages that name what the other side said, and never a secret.
namespace feedwell::mailstore::oauth {

// Text from the other side, fit for a message: no control characters, blanks folded, at most 200
// characters.
QString Tame(const QString& text);

// The secrets of one exchange (codes, tokens, the client secret), to keep out of its messages.
class Secrets {
 public:
  void Add(const QString& secret);
  // `text` with each secret replaced by "[hidden]".
  QString Hide(QString text) const;

 private:
  QStringList secrets_;
};

}  // namespace feedwell::mailstore::oauth
