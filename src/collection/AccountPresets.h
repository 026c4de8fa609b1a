#pragma once

#include <QString>
#include <optional>

#include "settings/Settings.h"

namespace feedwell {

// How the mailbox of a well-known provider is reached, told by the domain of its e-mail address.
struct AccountPreset {
  QString providerName;  // "Gmail", "Outlook.com", "Fastmail"
  QString host;
  quint16 port = 993;
  bool implicitTls = true;  // imaps://; false: STARTTLS
  QString signIn;           // "password" or "oauth2"
  QString oauthProvider;    // for "oauth2": "google" or "microsoft"
};

// The preset for `address` (gmail.com and googlemail.com, outlook.com, hotmail.com and live.com,
// fastmail.com), or none: other providers are left for the user to fill in. The user name of all
// of them is the whole address.
std::optional<AccountPreset> PresetForAddress(const QString& address);

// The profile entry of an online account from its parts: imaps://USER@HOST[:PORT] with implicit
// TLS, else imap://… (STARTTLS); the port is named only where it is not the scheme's own. Raises
// Error as ParseImapAccount does for a part that does not fit (no host, a blank in the user name),
// and for a user name with '/', '?' or '#'.
QString AccountLocation(const QString& user, const QString& host, quint16 port, bool implicitTls);

}  // namespace feedwell
