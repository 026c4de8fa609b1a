#include "collection/AccountPresets.h"

#include "common/Error.h"
#include "mailstore/imap/ImapAccount.h"

namespace feedwell {

std::optional<AccountPreset> PresetForAddress(const QString& address) {
  const QString trimmed = address.trimmed();
  const qsizetype at = trimmed.lastIndexOf(u'@');
  // An address with no "@", or with "@" first, gets no preset.
  if (at <= 0) return std::nullopt;
  const QString domain = trimmed.mid(at + 1).toLower();
  // Google and Microsoft prefer OAuth2 (Microsoft takes nothing else); Fastmail takes app passwords.
  if (domain == u"gmail.com" || domain == u"googlemail.com")
    return AccountPreset{QStringLiteral("Gmail"),  QStringLiteral("imap.gmail.com"), 993, true,
                         QStringLiteral("oauth2"), QStringLiteral("google")};
  if (domain == u"outlook.com" || domain == u"hotmail.com" || domain == u"live.com")
    return AccountPreset{QStringLiteral("Outlook.com"),
                         QStringLiteral("outlook.office365.com"),
                         993,
                         true,
                         QStringLiteral("oauth2"),
                         QStringLiteral("microsoft")};
  if (domain == u"fastmail.com")
    return AccountPreset{QStringLiteral("Fastmail"),
                         QStringLiteral("imap.fastmail.com"),
                         993,
                         true,
                         QStringLiteral("password"),
                         {}};
  // Any other domain gets no preset.
  return std::nullopt;
}

QString AccountLocation(const QString& user, const QString& host, quint16 port, bool implicitTls) {
  QString userPart = user.trimmed();
  // The profile keeps the address as text and reads it again, where these would end the user early.
  for (const QChar c : {u'/', u'?', u'#'}) {
    if (userPart.contains(c))
      throw Error(
          QStringLiteral("The user name \"%1\" holds a \"%2\", which an account address cannot carry.")
              .arg(userPart, c));
  }
  userPart.replace(u'%', QStringLiteral("%25"));  // the address reader takes %XX as an escape
  QString hostPart = host.trimmed();
  // An IPv6 host such as ::1 becomes [::1], so its colons are not read as the port separator; a
  // host that is already bracketed is kept as it is.
  if (hostPart.contains(u':') && !hostPart.startsWith(u'[')) hostPart = u'[' + hostPart + u']';
  // The port is written only when it differs from the scheme's default: imaps on 993 gets no
  // ":993", while imaps on 1993 gets ":1993".
  const quint16 schemePort = implicitTls ? 993 : 143;
  const QString text = (implicitTls ? QStringLiteral("imaps://") : QStringLiteral("imap://")) + userPart +
                       u'@' + hostPart + (port == schemePort ? QString() : u':' + QString::number(port));
  // What comes back is the url ParseImapAccount builds from the assembled text, not that text
  // itself.
  return mailstore::imap::ParseImapAccount(text).url;
}

}  // namespace feedwell
