/*
 * Turns an account URL into an ImapAccount. It checks the scheme, the user, the host or bracketed
 * IPv6 address and the port, then rebuilds a canonical URL that serves as the store's id. Every
 * rejection goes through Refuse, which names the URL and the reason.
 */
#include "mailstore/imap/ImapAccount.h"

#include <QHostAddress>
#include <QUrl>

#include "common/Error.h"

namespace feedwell::mailstore::imap {
namespace {

[[noreturn]] void Refuse(const QString& url, const QString& reason) {
  throw Error(QStringLiteral("%1 is not an IMAP account address: %2 (expected imaps://USER@HOST[:PORT] "
                             "or imap://USER@HOST[:PORT])")
                  .arg(url, reason));
}

// Labels of up to 63 characters in a name of up to 253, with no empty label, so "host." fails.
// Letters and digits from any script, '-' and '_' are allowed, but a label may not start or end
// with '-'.
bool ValidHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (const QString& label : host.split(u'.')) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-')) return false;
    for (QChar c : label) {
      if (!(c.isLetterOrNumber() || c == u'-' || c == u'_')) return false;
    }
  }
  return true;
}

}  // namespace

bool IsImapUrl(const QString& text) {
  return text.startsWith(QLatin1String("imaps://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("imap://"), Qt::CaseInsensitive);
}

// The scheme is matched in any letter case; the default port comes from it.
ImapAccount ParseImapAccount(const QString& url) {
  const QString text = url.trimmed();
  ImapAccount account;
  qsizetype rest = 0;
  if (text.startsWith(QLatin1String("imaps://"), Qt::CaseInsensitive)) {
    account.implicitTls = true;
    account.port = 993;
    rest = 8;
  } else if (text.startsWith(QLatin1String("imap://"), Qt::CaseInsensitive)) {
    account.implicitTls = false;
    account.port = 143;
    rest = 7;
  } else {
    Refuse(url, QStringLiteral("it must start with imaps:// or imap://"));
  }
  QString authority = text.mid(rest);
  // One trailing slash is allowed; anything after the host is refused.
  if (authority.endsWith(u'/')) authority.chop(1);
  if (authority.contains(u'/') || authority.contains(u'?') || authority.contains(u'#'))
    Refuse(url, QStringLiteral("it must not have a path or query after the host"));
  // The last '@' splits, so the user may hold an '@'; at <= 0 means no '@' or an empty user.
  const qsizetype at = authority.lastIndexOf(u'@');
  if (at <= 0) Refuse(url, QStringLiteral("it names no user"));
  // The user is decoded after splitting, so "%40" ends up as an '@' inside the user name.
  QString user = QUrl::fromPercentEncoding(authority.left(at).toUtf8());
  QString hostPort = authority.mid(at + 1);
  // This runs after decoding, so a "%3A" in the user is refused too.
  if (user.contains(u':'))
    Refuse(url, QStringLiteral("it must not hold a password; use feedwell login or a password command"));
  for (QChar c : user) {
    if (c.unicode() < 0x20 || c == u' ')
      Refuse(url, QStringLiteral("the user name holds a blank or control character"));
  }

  QString host;
  QString port;
  if (hostPort.startsWith(u'[')) {
    const qsizetype close = hostPort.indexOf(u']');
    if (close < 0) Refuse(url, QStringLiteral("the IPv6 address is not closed with ']'"));
    host = hostPort.mid(1, close - 1);
    const QString after = hostPort.mid(close + 1);
    if (!after.isEmpty() && !after.startsWith(u':')) Refuse(url, QStringLiteral("junk after the host"));
    // Empty when nothing follows ']'.
    port = after.mid(1);
    if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
      Refuse(url, QStringLiteral("%1 is not an IPv6 address").arg(host));
  } else {
    // ValidHostName rejects ':', so the last colon can only start a port.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    host = colon < 0 ? hostPort : hostPort.left(colon);
    port = colon < 0 ? QString() : hostPort.mid(colon + 1);
    if (!ValidHostName(host)) Refuse(url, QStringLiteral("\"%1\" is not a host name").arg(host));
  }
  host = host.toLower();
  bool explicitPort = false;
  // "host:" with nothing after the colon reaches this check and fails, since an empty port does
  // not parse.
  if (!port.isEmpty() || hostPort.endsWith(u':')) {
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number == 0 || number > 65535) Refuse(url, QStringLiteral("\"%1\" is not a port").arg(port));
    account.port = static_cast<quint16>(number);
    explicitPort = true;
  }
  account.user = user;
  account.host = host;
  const QString hostText = host.contains(u':') ? u'[' + host + u']' : host;
  QString canonicalUser = user;
  // Only '%' is encoded again, so reading the canonical URL back gives the same user. An '@' stays
  // literal and still parses, because the last '@' splits.
  canonicalUser.replace(u'%', QStringLiteral("%25"));
  account.url = (account.implicitTls ? QStringLiteral("imaps://") : QStringLiteral("imap://")) +
                canonicalUser + u'@' + hostText +
                (explicitPort ? u':' + QString::number(account.port) : QString());
  return account;
}

}  // namespace feedwell::mailstore::imap
