/*
 * Checks the shared helpers by tables of inputs and expected outputs. Date-time values are day
 * counts from 1899-12-30, with the time of day as the fraction; the tests cover their text form in
 * many locales, the parsing of that text, and a clock that tests can pin. Text tests cover
 * trimming, line splitting and joining, one-pass replacement that ignores case, HTML and terminal
 * escaping, integer parsing, and decoding and writing text files with a byte order mark. Tests
 * that depend on the locale set the default through ScopedLocale, so no test leaves its locale
 * behind for the next one. Most failure messages include the row's input, so a failing row can be
 * found.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <limits>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "common/TextFile.h"

namespace feedwell {
namespace {

// Pins the default locale for one test and puts the previous one back.
class ScopedLocale {
 public:
  // QLocale() builds the current default, so it is saved before being replaced; the destructor
  // restores it on any exit from the scope, including an ASSERT that returns early.
  explicit ScopedLocale(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
  ~ScopedLocale() { QLocale::setDefault(previous_); }

 private:
  QLocale previous_;
};

// The list mixes right-to-left languages, East Asian locales and the two English orders of day and
// month.
const char* const kLocales[] = {"en_US", "he_IL", "de_DE", "en_GB", "ja_JP", "ko_KR", "ar_EG", "fa_IR"};

// ---- Date-time ----

TEST(DateTime, EpochAndFractionsFollowTheDayCount) {
  // Noon on the 31st is day 1 plus half a day, so 1.5.
  EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDateTime(1899, 12, 31, 12), 1.5);
  // Before day zero the minus sign covers the fraction too: 6:00 on the 29th is day -1 and a
  // quarter day, written -1.25, not -0.75.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6), -1.25);
  EXPECT_EQ(ToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
  // 23:59:59 still belongs to its own date: DateOf drops the fraction and never rounds up to the
  // next day.
  EXPECT_EQ(DateOf(EncodeDateTime(2026, 12, 11, 23, 59, 59)), QDate(2026, 12, 11));
  // 45000.999988425926 is one second before midnight (86399/86400). A tolerance of 1e-8 day is
  // under one millisecond, so the QDateTime round trip must keep each value to the millisecond.
  for (const DateTime v : {45000.0, 45000.999988425926, -700.5, 2.0 / 3.0}) {
    EXPECT_NEAR(FromQDateTime(ToQDateTime(v)), v, 1e-8) << v;
  }
  // Damaged values give no date instead of undefined arithmetic.
  for (const DateTime v :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    // 1e300 days lies beyond any date QDate can hold, so it counts as damaged, as NaN and infinity
    // do.
    EXPECT_FALSE(ToQDateTime(v).isValid()) << v;
    EXPECT_TRUE(DateTimeToText(v).isEmpty()) << v;
  }
}

TEST(DateTime, TextFormRoundTripsToTheSecondInEveryLocale) {
  // The round trip must hold at noon, one second after midnight and at the last second of a day,
  // on a leap day, and for years from 1900 to 2070, where a two-digit year could not be read back.
  const DateTime values[] = {
      EncodeDateTime(2026, 12, 11, 15, 4, 5), EncodeDateTime(2026, 12, 11, 0, 0, 1),
      EncodeDateTime(2026, 12, 11, 12, 0, 0), EncodeDateTime(2026, 12, 11, 23, 59, 59),
      EncodeDateTime(1999, 2, 28, 9, 8, 7),   EncodeDateTime(2069, 7, 1, 0, 30, 0),
      EncodeDateTime(2070, 1, 1, 13, 0, 0),   EncodeDateTime(2024, 2, 29, 18, 45, 30),
      EncodeDateTime(1900, 3, 1, 1, 2, 3),    EncodeDateTime(2026, 1, 2),
  };
  for (const char* name : kLocales) {
    SCOPED_TRACE(name);
    // The pin lives for one loop pass, so each locale is undone before the next one is set.
    const ScopedLocale pinned{QLocale(QString::fromLatin1(name))};
    for (const DateTime v : values) {
      const QString text = DateTimeToText(v);
      // The fallback -1 is never a valid row value, so a parse that fails shows up as a mismatch
      // instead of passing.
      EXPECT_EQ(TextToDateTime(text, -1), v) << text.toStdString();
      // The default locale is the one used when none is given.
      EXPECT_EQ(text, DateTimeToText(v, QLocale(QString::fromLatin1(name))));
    }
    // Milliseconds are not shown; the text reads back as the whole second.
    const DateTime withMsec = EncodeDateTime(2026, 5, 6, 7, 8, 9, 400);
    // The 400 ms are dropped, not rounded: the text reads back as exactly 7:08:09.
    EXPECT_EQ(TextToDateTime(DateTimeToText(withMsec), -1), EncodeDateTime(2026, 5, 6, 7, 8, 9));
  }
}

TEST(DateTime, MidnightShowsTheDateAloneAndReadsBackAsMidnight) {
  for (const char* name : kLocales) {
    SCOPED_TRACE(name);
    const QLocale locale(QString::fromLatin1(name));
    const DateTime midnight = EncodeDateTime(2026, 3, 9);
    const QString text = DateTimeToText(midnight, locale);
    // At midnight the text equals the date alone in the locale's own date format, so the parse
    // must take the missing time as 00:00:00.
    EXPECT_EQ(text, locale.toString(QDate(2026, 3, 9), DateFormatOf(locale)));
    EXPECT_EQ(TextToDateTime(text, -1, locale), midnight);
    // One second later the time shows.
    EXPECT_GT(DateTimeToText(midnight + 1.0 / 86400, locale).size(), text.size());
  }
}

TEST(DateTime, YearsAreShownWithFourDigits) {
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const QString format = DateFormatOf(locale);
    // Locales whose short date format has no year are skipped; only formats that show a year are
    // held to four digits.
    if (!locale.dateFormat(QLocale::ShortFormat).contains(u'y')) continue;
    EXPECT_TRUE(format.contains(QStringLiteral("yyyy")))
        << locale.name().toStdString() << " " << format.toStdString();
    // The year must have exactly four digits, so a format that already has yyyy must not gain
    // another y.
    EXPECT_FALSE(format.contains(QStringLiteral("yyyyy"))) << locale.name().toStdString();
  }
  // A short format with a two-digit year (en_US on many systems: "M/d/yy") would read "26" as 1926.
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  EXPECT_TRUE(DateTimeToText(EncodeDateTime(1926, 12, 11, 1, 2, 3), us).contains(QStringLiteral("1926")));
  EXPECT_TRUE(DateTimeToText(EncodeDateTime(2026, 12, 11, 1, 2, 3), us).contains(QStringLiteral("2026")));
}

TEST(DateTime, TimeFormatCarriesNoTimeZone) {
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const QString format = TimeFormatOf(locale);
    // In Qt format strings "t" is the time-zone field. No time format may keep it, nor the empty
    // parentheses or trailing comma that removing it could leave.
    EXPECT_FALSE(format.contains(u't')) << locale.name().toStdString();
    EXPECT_FALSE(format.contains(QStringLiteral("()"))) << locale.name().toStdString();
    EXPECT_FALSE(format.endsWith(u',')) << locale.name().toStdString();
  }
}

TEST(DateTime, TextThatDoesNotParseGivesTheFallback) {
  const ScopedLocale pinned{QLocale(QLocale::German, QLocale::Germany)};
  // 12345.5 is an arbitrary value; each failing text must return it unchanged, so a failure can be
  // told apart from a parsed date.
  const DateTime fallback = 12345.5;
  // Under the German locale the order is day.month.year, so month 13, hour 25, and the US and ISO
  // layouts must all fail instead of being reread in another order.
  for (const char* text : {"", "   ", "gibberish", "32.13.2026", "11.12.2026 25:61:00",
                           "12/11/2026 3:04:05 PM", "2026-12-11T15:04:05"}) {
    EXPECT_EQ(TextToDateTime(QString::fromUtf8(text), fallback), fallback) << text;
  }
  // Blanks around otherwise valid text are trimmed before parsing.
  EXPECT_EQ(TextToDateTime(QStringLiteral("  11.12.2026 15:04:05 "), fallback),
            EncodeDateTime(2026, 12, 11, 15, 4, 5));
}

TEST(Clock, FixedClockNestsAndRestores) {
  const DateTime real = Now();
  {
    // Each ScopedFixedClock pins Now() until its scope ends and then restores whatever was pinned
    // before it.
    ScopedFixedClock outer(100.25);
    EXPECT_EQ(Now(), 100.25);
    {
      ScopedFixedClock inner(200.5);
      EXPECT_EQ(Now(), 200.5);
      // Set moves only the innermost pin: once the inner scope ends, Now() is the outer 100.25
      // again, not 300.75.
      inner.Set(300.75);
      EXPECT_EQ(Now(), 300.75);
    }
    EXPECT_EQ(Now(), 100.25);
  }
  EXPECT_NEAR(Now(), real, 1.0);  // the real clock again (within a day)
}

// ---- Text helpers ----

TEST(Text, TrimRemovesOnlyCodesUpToBlank) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("  a b  "), QStringLiteral("a b")},
      {QStringLiteral("\t\r\n\x01x\x1f\x20"), QStringLiteral("x")},
      {QStringLiteral(u"\u00A0x\u00A0"), QStringLiteral(u"\u00A0x\u00A0")},  // no-break space stays
      {QStringLiteral(u"\u3000x\u2003"), QStringLiteral(u"\u3000x\u2003")},  // as does other white space
      {QStringLiteral(" ") + QChar(0) + QStringLiteral(" "), QString()},
      {QStringLiteral("   "), QString()},
  };
  // Trim counts each code point from 0 to 0x20 as blank, NUL included, so space, NUL, space trims
  // to empty; anything above 0x20 stays, even Unicode white space.
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.in.toStdString();
}

TEST(Text, SplitLinesOnEveryKindOfBreak) {
  const struct {
    const char* what;
    QString in;
    QStringList out;
  } cases[] = {
      {"empty", QString(), {}},
      {"one line", QStringLiteral("a"), {QStringLiteral("a")}},
      {"CR LF", QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
      {"lone CR", QStringLiteral("a\rb"), {QStringLiteral("a"), QStringLiteral("b")}},
      {"lone LF", QStringLiteral("a\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
      {"LF CR is two breaks",
       QStringLiteral("a\n\rb"),
       {QStringLiteral("a"), QString(), QStringLiteral("b")}},
      {"trailing break", QStringLiteral("a\r\n"), {QStringLiteral("a")}},
      {"only a break", QStringLiteral("\n"), {QString()}},
      {"empty lines kept",
       QStringLiteral("a\n\n\nb\r\n\r\n"),
       {QStringLiteral("a"), QString(), QString(), QStringLiteral("b"), QString()}},
      {"NUL ends the text",
       QStringLiteral("a\nb") + QChar(0) + QStringLiteral("c\nd"),
       {QStringLiteral("a"), QStringLiteral("b")}},
      {"NUL first", QChar(0) + QStringLiteral("abc"), {}},
  };
  for (const auto& c : cases) {
    // CR LF is one break, but LF then CR is two. A final break adds no line, yet a lone "\n" gives
    // one empty line. So "a\n\n\nb\r\n\r\n" yields a, two empty lines, b and one more empty line:
    // five entries.
    EXPECT_EQ(SplitLines(c.in), c.out) << c.what;
  }
  // JoinLines ends every line with CR LF, the last one included. It is the inverse of SplitLines
  // for these lines, and an empty list gives empty text rather than a lone break.
  EXPECT_EQ(JoinLines({QStringLiteral("a"), QString(), QStringLiteral("b")}),
            QStringLiteral("a\r\n\r\nb\r\n"));
  EXPECT_EQ(JoinLines({}), QString());
  // The tail "\n\r" becomes two CR LF pairs, counting breaks the same way SplitLines does.
  EXPECT_EQ(NormalizeLineEnds(QStringLiteral("a\rb\nc\r\nd\n\r")),
            QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\n"));
}

TEST(Text, ReplaceIgnoringCaseIsOnePass) {
  const struct {
    const char* text;
    const char* name;
    const char* value;
    const char* out;
  } cases[] = {
      {"Hello %NAME%!", "%NAME%", "Bob", "Hello Bob!"},
      {"%name% and %Name%", "%NAME%", "x", "x and x"},
      {"%NAME%", "%NAME%", "%NAME%%NAME%", "%NAME%%NAME%"},  // a value is never searched again
      {"%A%%A%", "%A%", "<%a%>", "<%a%><%a%>"},              // nor does it join with what follows
      {"%SUB", "%SUBJECT%", "x", "%SUB"},
      {"no placeholder", "%X%", "y", "no placeholder"},
      {"aaa", "aa", "b", "ba"},  // left to right, resuming after each
      {"%X%", "", "y", "%X%"},
  };
  for (const auto& c : cases) {
    // The name is compared ignoring case, and only a whole match counts: "%SUB" is left as it is
    // because it is a prefix of the name, not the name. An empty name returns the text unchanged.
    EXPECT_EQ(
        ReplaceIgnoringCase(QString::fromUtf8(c.text), QString::fromUtf8(c.name), QString::fromUtf8(c.value)),
        QString::fromUtf8(c.out))
        << c.text << " / " << c.name;
  }
}

TEST(Text, HtmlEscapeMakesMarkupText) {
  // Each of <, >, & and the double quote becomes an entity, and the ampersands of entities made in
  // this pass are not escaped again.
  EXPECT_EQ(HtmlEscape(QStringLiteral("<b>\"A&B\"</b>")),
            QStringLiteral("&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"));
}

// Controls are shown as escapes at the edges of each range; printable text of any script, emoji
// sequences (joiners, tags) and the plain direction marks pass unchanged.
TEST(Text, TerminalSafeEscapesControlsAndKeepsPrintableText) {
  const struct {
    const char16_t* text;
    const char16_t* escaped;
    const char16_t* keepingLines;
  } cases[] = {
      {u"plain", u"plain", u"plain"},
      {u"\x1b]0;t\x07\x1b[2J", u"\\x1b]0;t\\x07\\x1b[2J", u"\\x1b]0;t\\x07\\x1b[2J"},
      {u"a\tb\r\nc", u"a\\x09b\\x0d\\x0ac", u"a\\x09b\\x0d\nc"},
      {u"\x1f \x7f\x80\x9b\x9f\xa0", u"\\x1f \\x7f\\x80\\x9b\\x9f\xa0", u"\\x1f \\x7f\\x80\\x9b\\x9f\xa0"},
      {u"\u2029\u2028\u202a\u202e\u2066\u2069", u"\\u2029\\u2028\\u202a\\u202e\\u2066\\u2069",
       u"\\u2029\\u2028\\u202a\\u202e\\u2066\\u2069"},
      {u"שלום \u200f\u200e\u061c \u202f\u2065\u206a", u"שלום \u200f\u200e\u061c \u202f\u2065\u206a",
       u"שלום \u200f\u200e\u061c \u202f\u2065\u206a"},
      {u"👩\u200d💻 🏴\U000e0067\U000e0062\U000e007f",
       u"👩\u200d💻 🏴\U000e0067\U000e0062\U000e007f",
       u"👩\u200d💻 🏴\U000e0067\U000e0062\U000e007f"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(TerminalSafe(text), QString::fromUtf16(c.escaped)) << text.toStdString();
    // LineBreaks::Keep lets LF through as a real line break but still escapes CR, so CR LF becomes
    // \x0d followed by a newline.
    EXPECT_EQ(TerminalSafe(text, LineBreaks::Keep), QString::fromUtf16(c.keepingLines)) << text.toStdString();
  }
  const QString nul(1, QChar(0));
  // A NUL inside the text is escaped as \x00 and the text goes on after it, unlike SplitLines,
  // which stops at a NUL.
  EXPECT_EQ(TerminalSafe(QStringLiteral("a") + nul + QStringLiteral("b")), QStringLiteral("a\\x00b"));
}

TEST(Text, ParseIntegerAcceptsDecimalAndPrefixedHex) {
  const struct {
    const char* text;
    bool ok;
    qint64 value;
  } cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-17", true, -17},
      {"+5", true, 5},
      {"5000", true, 5000},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"0xffffffff", true, 4294967295LL},
      {"0x7FFFFFFFFFFFFFFF", true, 9223372036854775807LL},
      {"9223372036854775807", true, 9223372036854775807LL},
      {"-9223372036854775808", true, std::numeric_limits<qint64>::min()},
      {"0x", false, 0},
      {"0X", false, 0},
      {"0x-5", false, 0},
      {"0x+5", false, 0},
      {"0x 5", false, 0},
      {"0xG", false, 0},
      {"-0x5", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"9223372036854775808", false, 0},
      {"0x10000000000000000", false, 0},
  };
  // A decimal number may carry a sign, but hex needs a 0x or 0X prefix and no sign anywhere, so
  // "-0x5" fails. The whole qint64 range parses, its minimum included, and one past the maximum
  // fails in either base.
  for (const auto& c : cases) {
    // -99 is a marker value: it shows whether a failed parse wrote to the target.
    qint64 value = -99;
    EXPECT_EQ(ParseInteger(QString::fromUtf8(c.text), &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;  // a failure leaves the target alone
  }
}

// ---- Text files ----

TEST(TextFile, DecodeTextByItsMark) {
  const QString hebrew = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
  // The helper builds UTF-16 text with its byte order mark: FF FE and then the low byte first for
  // little-endian, or FE FF and then the high byte first for big-endian, one QChar at a time.
  const auto utf16 = [](const QString& s, bool little) {
    QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : s) {
      const char lo = char(c.unicode() & 0xff), hi = char(c.unicode() >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  // The input uses LF, but every expected output has CR LF: decoding also normalises line ends.
  const QString text = hebrew + QStringLiteral(" a\nb");
  const struct {
    const char* what;
    QByteArray bytes;
    QString out;
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF" + text.toUtf8(), hebrew + QStringLiteral(" a\r\nb")},
      {"no mark is UTF-8", text.toUtf8(), hebrew + QStringLiteral(" a\r\nb")},
      {"UTF-16 LE", utf16(text, true), hebrew + QStringLiteral(" a\r\nb")},
      {"UTF-16 BE", utf16(text, false), hebrew + QStringLiteral(" a\r\nb")},
      {"empty", QByteArray(), QString()},
      {"mark only", "\xEF\xBB\xBF", QString()},
      {"line ends become CR LF", "a\rb\nc\r\nd", QStringLiteral("a\r\nb\r\nc\r\nd")},
      {"NUL ends the text", QByteArray("ab\0cd", 5), QStringLiteral("ab")},
      {"NUL in UTF-16", utf16(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), true),
       QStringLiteral("ab")},
      {"invalid UTF-8", "a\xC3(b\xFF\xFE\xED\xA0\x80z", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString decoded = DecodeText(c.bytes);
    // The invalid row is checked by its shape, not by an exact string: it keeps the leading a, the
    // trailing z and the b, and it holds at least one replacement character.
    if (QLatin1String(c.what) == QLatin1String("invalid UTF-8")) {
      // Bad sequences become replacement characters; the good letters around them stay.
      EXPECT_TRUE(decoded.startsWith(u'a'));
      EXPECT_TRUE(decoded.endsWith(u'z'));
      EXPECT_TRUE(decoded.contains(QChar(QChar::ReplacementCharacter)));
      EXPECT_TRUE(decoded.contains(u'b'));
    } else {
      EXPECT_EQ(decoded, c.out);
    }
  }
}

TEST(TextFile, WrittenFilesCarryTheUtf8MarkAndReadBack) {
  // The temporary folder and its files are removed when dir goes out of scope at the end of the
  // test.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("t.html"));
  const QString text = QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x93\xAC\r\nline two\r\n");
  WriteTextFile(path, text);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The file is the UTF-8 byte order mark followed by exactly the text's UTF-8 bytes, so writing
  // changes nothing in the text itself.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(bytes.mid(3), text.toUtf8());
  // Reading strips the mark again. The text already uses CR LF, so normalising line ends changes
  // nothing and the result equals the original.
  EXPECT_EQ(ReadTextFile(path), text);
  // Both failures throw Error: a missing file cannot be read, and writing does not create missing
  // folders.
  EXPECT_THROW(ReadTextFile(dir.filePath(QStringLiteral("missing.html"))), Error);
  EXPECT_THROW(WriteTextFile(dir.filePath(QStringLiteral("no/folder/x.html")), text), Error);
}

}  // namespace
}  // namespace feedwell
