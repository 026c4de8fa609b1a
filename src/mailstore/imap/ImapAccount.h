#pragma once

#include <QString>

namespace feedwell::mailstore::imap {

// An online mailbox as the profile names it. The URL carries no secret: the password comes from
// the desktop keyring or from a password command when the store signs in.
struct ImapAccount {
  QString url;   // canonical: imaps://USER@HOST[:PORT] or imap://USER@HOST[:PORT]; the store id
  QString user;  // as the server expects it at sign-in (may itself hold an '@')
  QString host;  // lower case; an IPv6 address without brackets
  quint16 port = 993;
  bool implicitTls = true;  // imaps://; imap:// means STARTTLS, which is then required
  QString passwordCommand;  // a shell command whose first output line is the password
  QString caFile;           // PEM file of the CA that signed the server's certificate
  QString signInMethod = QStringLiteral("password");  // how SignIn (SignIn.h) is chosen

  // The store's name in folder paths: USER@HOST.
  QString StoreName() const { return user + u'@' + host; }
};

// Reads an account URL. The user is everything before the last '@' ("%40" may stand for an '@'
// in it), the port defaults to 993 for imaps:// and 143 for imap://. Raises Error naming the URL
// and what is wrong: another scheme, no user or host, a bad port, a path or query, or a password
// in the URL.
ImapAccount ParseImapAccount(const QString& url);

// True when `text` starts with imaps:// or imap:// (any case), so callers can tell an account
// from a local folder path.
bool IsImapUrl(const QString& text);

}  // namespace feedwell::mailstore::imap
