#pragma once

#include <QString>

#include "common/DateTime.h"

namespace feedwell {

// The text with every character dropped that XML 1.0 does not allow in a document: the C0 controls
// other than TAB, LF and CR, surrogates that are not part of a pair, U+FFFE and U+FFFF. Every other
// character, right-to-left marks and characters beyond the BMP included, stays as it is. The feeds
// put all their text through it, so that they are well-formed for any mail.
QString WithoutXmlForbidden(const QString& text);

// Whether a sender text can stand as an Atom e-mail address, which RFC 4287 wants to match ".+@.+".
bool LooksLikeAddress(const QString& text);

// A local date-time as RFC 3339 in UTC, to the second ("2024-03-05T10:00:00Z"). Values outside the
// years 1 to 9999, which RFC 3339 cannot write, are taken to the nearest end of that range.
QString Rfc3339Utc(DateTime value);

}  // namespace feedwell
