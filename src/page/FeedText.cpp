/*
 * Text helpers the feeds share: a filter for XML 1.0, a UTC time stamp and a test for an
 * e-mail-like sender.
 */
#include "page/FeedText.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

namespace feedwell {
namespace {

bool IsAllowedInXml(char16_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

QString WithoutXmlForbidden(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      // A high surrogate is kept only with the low one after it; either half alone is dropped.
      if (i + 1 < size && text.at(i + 1).isLowSurrogate()) {
        out += c;
        out += text.at(++i);
      }
    } else if (!c.isLowSurrogate() && IsAllowedInXml(c.unicode())) {
      out += c;
    }
  }
  return out;
}

QString Rfc3339Utc(DateTime value) {
  static const QDateTime first(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
  static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
  QDateTime utc = ToQDateTime(value).toUTC();
  // A value that gives no valid time goes to the end its sign points to; clamp then holds it
  // within years 1 to 9999.
  if (!utc.isValid()) utc = value < 0 ? first : last;
  utc = std::clamp(utc, first, last);
  return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

bool LooksLikeAddress(const QString& text) {
  // The search starts at index 1, so a leading "@" never counts: "a@b" passes, "@b" and "a@" do
  // not.
  const qsizetype at = text.indexOf(u'@', 1);
  return at > 0 && at < text.size() - 1;
}

}  // namespace feedwell
