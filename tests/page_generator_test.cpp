/*
 * Drives GeneratePage with a FakeHost that supplies the rows and records status texts and events,
 * on a temporary home holding a plain page header and a more-block template, then reads back the
 * written page. Expected pages are built with the same helpers the generator uses (DateTimeToText,
 * BuildParagraphs), so the tests fix layout, splitting, escaping, identifiers and progress rather
 * than the text those helpers make. The page is the header, then each record, each followed by
 * CRLF. Each failure case gets its own home, and FillPlaceholders is checked on its own at the
 * end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>

#include "common/DateTime.h"
#include "common/Error.h"
#include "page/PageGenerator.h"
#include "page/Paragraphs.h"
#include "page/Placeholders.h"
#include "support/FakeHost.h"
#include "support/ReadFileBytes.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using test::FakeHost;
using test::ReadFileBytes;
using test::TempHome;

// Each record placeholder stands between bars, so the order and every value of a record can be
// compared in one string.
const QString kRecord =
    QStringLiteral("[%RCVDATE%|%MSGFROMNAME%|%MSGSUBJECT%|%MSGFROMIMG%|%MSGCONTENT%|%MSGMORE%]");
// ENTRYID and the content remainder are the more block's placeholders; the braces show where a
// filled block starts and ends.
const QByteArray kMore = "{%ENTRYID%:%MSGCONTENTMORE%}";
const QByteArray kHeader = "HEADER";

// No thumbnail known: every record refers to the sender's address + ".bmp".
const ThumbnailNames kNoThumbnails = [](const QString&) { return QString(); };

// Requires the three-byte UTF-8 byte-order mark and decodes only the bytes after it.
QString ReadPage(const TempHome& home) {
  const QByteArray bytes = ReadFileBytes(home.home().PagePath());
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "the page is UTF-8 with its mark";
  return QString::fromUtf8(bytes.mid(3));
}

// A body of `count` lines "line 1" … "line count", one div each.
QString Body(int count) {
  QString html;
  for (int i = 1; i <= count; ++i) html += QStringLiteral("<div>line %1</div>").arg(i);
  return html;
}

QString Lines(int from, int to) {
  QStringList lines;
  for (int i = from; i <= to; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QStringLiteral("\r\n"));
}

// Every row has the same received time, so the date text is the same for every case.
PageRow Row(const QString& body, const QString& subject = QStringLiteral("Subject"),
            const QString& from = QStringLiteral("a@example.com")) {
  return PageRow{EncodeDateTime(2024, 3, 5, 10, 30), from, subject, body};
}

class PageGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the default QLocale so that locale-dependent text does not change with the machine
    // running the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    home.WriteFile(QStringLiteral("Templates/msgmore.html"), kMore);
    home.WriteFile(QStringLiteral("Templates/pageheader.html"), kHeader);
    QDir().mkpath(home.home().DataDir());
  }
  // Each call rewrites the page, so a loop over cases reads only the output of its own case.
  QString Generate(const QString& recordTemplate = kRecord) {
    GeneratePage(home.home(), recordTemplate, host, thumbnails);
    return ReadPage(home);
  }
  // Expected text of one kRecord: the sender's address fills both the name and the address, the
  // image is the address plus ".bmp" because no thumbnail is known, and the paragraphs are wrapped
  // in one more <p>.
  QString Record(const PageRow& row, const QString& content, const QString& more) {
    return QStringLiteral("[%1|%2|%3|%4|<p>%5</p>|%6]")
        .arg(DateTimeToText(row.ReceivedDate), row.FromEmail, row.Subject,
             row.FromEmail + QStringLiteral(".bmp"), BuildParagraphs(content), more);
  }

  TempHome home;
  FakeHost host;
  ThumbnailNames thumbnails = kNoThumbnails;
};

TEST_F(PageGeneratorTest, NoRowsGiveTheHeaderAlone) {
  host.SetStatusText(QStringLiteral("before"));
  // With no rows no progress text is shown, so the status keeps what was set before.
  EXPECT_EQ(Generate(), QStringLiteral("HEADER\r\n"));
  EXPECT_EQ(host.statusTexts(), QStringList{QStringLiteral("before")});
}

// The first five lines stand in the record; the rest goes into a more block with the row's position.
TEST_F(PageGeneratorTest, FirstFiveLinesAndRemainder) {
  struct Case {
    int lines;
    bool hasMore;
  };
  const Case cases[] = {{1, false}, {5, false}, {6, true}, {12, true}};
  for (const Case& c : cases) {
    host.rows = {Row(Body(c.lines))};
    const QString more =
        c.hasMore ? QStringLiteral("{ID0:%1}").arg(BuildParagraphs(Lines(6, c.lines))) : QString();
    EXPECT_EQ(Generate(), QStringLiteral("HEADER\r\n") +
                              Record(host.rows[0], Lines(1, std::min(c.lines, 5)), more) +
                              QStringLiteral("\r\n"))
        << c.lines << " lines";
  }
}

TEST_F(PageGeneratorTest, EmptyMessageGivesEmptyParagraphsAndNoMoreBlock) {
  host.rows = {Row(QString())};
  // An empty body has no remainder, so %MSGMORE% is filled with nothing.
  EXPECT_EQ(Generate(QStringLiteral("%MSGCONTENT%|%MSGMORE%")), QStringLiteral("HEADER\r\n<p></p></p>|\r\n"));
}

TEST_F(PageGeneratorTest, IdentifiersFollowRowPositionsAndProgressCountsRows) {
  // The middle row has only two lines and no more block, yet the third row still gets ID2: the
  // identifier is the row's position, not a count of blocks.
  host.rows = {Row(Body(7)), Row(Body(2)), Row(Body(9))};
  const QString page = Generate(QStringLiteral("%MSGMORE%"));
  EXPECT_TRUE(page.contains(QStringLiteral("{ID0:")));
  EXPECT_FALSE(page.contains(QStringLiteral("{ID1:")));
  EXPECT_TRUE(page.contains(QStringLiteral("{ID2:")));
  // Three rows give 0/2, 1/2 and 2/2: one text per row, counting from 0 up to the row count less
  // one.
  EXPECT_EQ(host.statusTexts(), (QStringList{QStringLiteral("   Exporting HTML, Total processed: 0/2"),
                                             QStringLiteral("   Exporting HTML, Total processed: 1/2"),
                                             QStringLiteral("   Exporting HTML, Total processed: 2/2")}));
  // One pump event per row.
  EXPECT_EQ(host.EventsWith(QStringLiteral("pump")).size(), 3);
}

// Placeholders are matched without regard to case and filled in one pass: nothing put in is searched
// again, and record placeholders stay in the more block (and the other way round).
TEST_F(PageGeneratorTest, PlaceholdersFilledOnceIgnoringCase) {
  home.WriteFile(QStringLiteral("Templates/msgmore.html"), "{%entryid%|%MSGSUBJECT%}");
  // The subject itself holds placeholder text, which must reach the page as written because filled
  // values are not searched again.
  host.rows = {Row(Body(6), QStringLiteral("Re: %MSGMORE% and %msgsubject%"))};
  const QString page = Generate(QStringLiteral("%msgSubject%/%MSGSUBJECT%/%ENTRYID%/%MsgMore%"));
  // %ENTRYID% stays in the record because it belongs only to the more block, and %MSGSUBJECT%
  // stays in the block because it belongs only to the record.
  EXPECT_EQ(page, QStringLiteral("HEADER\r\nRe: %MSGMORE% and %msgsubject%/Re: %MSGMORE% and %msgsubject%/"
                                 "%ENTRYID%/{ID0|%MSGSUBJECT%}\r\n"));
}

TEST_F(PageGeneratorTest, MailValuesNeverBecomeMarkup) {
  host.rows = {Row(QStringLiteral("<p>5 &lt; 6 &amp; <b>bold</b></p>"), QStringLiteral("<b>Hi</b> & \"you\""),
                   QStringLiteral("o'neil&co#1?x%41@example.com"))};
  const QString page =
      Generate(QStringLiteral("%MSGSUBJECT%|%MSGFROMNAME%|<img src=\"contacts/%MSGFROMIMG%\">|%MSGCONTENT%"));
  // Subjects escape <, >, & and double quotes. The sender's name escapes & but keeps the
  // apostrophe. In the src attribute #, ? and % are percent-encoded and & becomes &amp;.
  const QString expected = QStringLiteral(
      "HEADER\r\n&lt;b&gt;Hi&lt;/b&gt; &amp; &quot;you&quot;|o'neil&amp;co#1?x%41@example.com|"
      "<img src=\"contacts/o'neil&amp;co%231%3Fx%2541@example.com.bmp\">|<p>");
  EXPECT_TRUE(page.startsWith(expected)) << page.toStdString();
  // The body goes through text extraction: the <b> tags are dropped and the text's < is written as
  // &#60;.
  EXPECT_TRUE(page.contains(QStringLiteral("5 &#60; 6 &amp; bold")));
  EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
}

// Each record refers to the file the lookup names (the thumbnail as it is spelled on disk), made
// safe for a src attribute; a sender it names no file for keeps the reference in its own spelling.
TEST_F(PageGeneratorTest, ThumbnailReferenceNamesTheFileTheLookupGives) {
  QStringList asked;
  thumbnails = [&asked](const QString& address) {
    asked << address;
    // The lookup may return a spelling different from the address, and that spelling is used.
    if (address == u"avi.mizrahi@example.com") return QStringLiteral("Avi.Mizrahi@Example.com.bmp");
    if (address == u"odd@example.com") return QStringLiteral("Odd #1?&@Example.com.bmp");
    return QString();
  };
  host.rows = {Row(Body(1), QStringLiteral("s"), QStringLiteral("avi.mizrahi@example.com")),
               Row(Body(1), QStringLiteral("s"), QStringLiteral("odd@example.com")),
               Row(Body(1), QStringLiteral("s"), QStringLiteral("Stranger@example.com"))};
  // In the src attribute the space, # and ? are percent-encoded and & is escaped; the sender with
  // no file keeps the capital S of its own address.
  EXPECT_EQ(Generate(QStringLiteral("<img src=\"contacts/%MSGFROMIMG%\">")),
            QStringLiteral("HEADER\r\n<img src=\"contacts/Avi.Mizrahi@Example.com.bmp\">\r\n"
                           "<img src=\"contacts/Odd%20%231%3F&amp;@Example.com.bmp\">\r\n"
                           "<img src=\"contacts/Stranger@example.com.bmp\">\r\n"));
  // The lookup is called once per row, in row order, with the address as the row gives it.
  EXPECT_EQ(asked, (QStringList{QStringLiteral("avi.mizrahi@example.com"), QStringLiteral("odd@example.com"),
                                QStringLiteral("Stranger@example.com")}));
}

TEST_F(PageGeneratorTest, HebrewMessageGetsRightToLeftParagraphs) {
  host.rows = {Row(QStringLiteral(u"<div dir=rtl>שלום, מה שלומך?</div>"))};
  // A div marked dir=rtl becomes a msgbody paragraph carrying dir="rtl".
  const QString page = Generate(QStringLiteral("%MSGCONTENT%"));
  EXPECT_EQ(page,
            QStringLiteral(u"HEADER\r\n<p><p class=\"msgbody\"  dir=\"rtl\"  >שלום, מה שלומך?</p></p>\r\n"));
}

// Templates are decoded by their byte-order mark; line breaks at their ends stay.
TEST_F(PageGeneratorTest, TemplatesDecodedByMark) {
  // The header is UTF-16LE after its FF FE mark; the more block is UTF-8 after its own mark.
  QStringEncoder utf16(QStringConverter::Utf16LE);
  home.WriteFile(QStringLiteral("Templates/pageheader.html"),
                 QByteArray("\xFF\xFE") + QByteArray(utf16(QStringLiteral(u"<title>כותרת</title>\n"))));
  home.WriteFile(QStringLiteral("Templates/msgmore.html"),
                 QByteArray("\xEF\xBB\xBF") + QStringLiteral(u"«%ENTRYID%»").toUtf8());
  host.rows = {Row(Body(6))};
  // The header's trailing LF comes out as CRLF before the CRLF that follows the header, and the
  // template's own CRLF stays before the one that follows the record.
  EXPECT_EQ(Generate(QStringLiteral("%MSGMORE%\r\n")),
            QStringLiteral(u"<title>כותרת</title>\r\n\r\n«ID0»\r\n\r\n"));
}

// A failed generation raises and leaves the earlier page as it was.
TEST_F(PageGeneratorTest, FailuresKeepTheEarlierPage) {
  struct Case {
    const char* what;
    std::function<void(TempHome&)> breakHome;
    QVector<PageRow> rows;
    int rowsDone;  // progress texts shown before the failure
  };
  // In the first case the second row is the first with a remainder, so the missing template is met
  // after one progress text. In the second case both rows are shown before the header fails. The
  // third case has only one row.
  const Case cases[] = {
      {"more block missing, first row with a remainder",
       [](TempHome& h) { QFile::remove(h.Path(QStringLiteral("Templates/msgmore.html"))); },
       {Row(Body(2)), Row(Body(7)), Row(Body(1))},
       1},
      {"page header missing",
       [](TempHome& h) { QFile::remove(h.Path(QStringLiteral("Templates/pageheader.html"))); },
       {Row(Body(2)), Row(Body(7))},
       2},
      {"index.html cannot be replaced",
       [](TempHome& h) {
         QFile::remove(h.home().PagePath());
         // A folder with content at the page's path stops it from being replaced by a file.
         QDir().mkpath(h.home().PagePath() + QStringLiteral("/keep"));
       },
       {Row(Body(1))},
       1},
  };
  for (const Case& c : cases) {
    // Each case builds its own home, so the break made by one case does not carry into the next.
    TempHome fresh;
    fresh.WriteFile(QStringLiteral("Templates/msgmore.html"), kMore);
    fresh.WriteFile(QStringLiteral("Templates/pageheader.html"), kHeader);
    fresh.WriteFile(QStringLiteral("Data/index.html"), "earlier page");
    c.breakHome(fresh);
    FakeHost failing;
    failing.rows = c.rows;
    EXPECT_THROW(GeneratePage(fresh.home(), kRecord, failing, kNoThumbnails), Error) << c.what;
    EXPECT_EQ(failing.statusTexts().size(), c.rowsDone) << c.what;
    // When index.html is still a file it must hold the earlier bytes; in the third case it is a
    // folder and is not compared.
    if (QFileInfo(fresh.home().PagePath()).isFile()) {
      EXPECT_EQ(ReadFileBytes(fresh.home().PagePath()), QByteArray("earlier page")) << c.what;
    }
    // Any file besides index.html left in Data would be a temporary page that the failed run did
    // not remove.
    QStringList left = QDir(fresh.home().DataDir()).entryList(QDir::Files);
    left.removeAll(QStringLiteral("index.html"));
    EXPECT_TRUE(left.isEmpty()) << c.what << ": temporary file left behind";
  }
}

TEST_F(PageGeneratorTest, MissingDataFolderIsReported) {
  QDir(home.home().DataDir()).removeRecursively();
  host.rows = {Row(Body(1))};
  try {
    GeneratePage(home.home(), kRecord, host, kNoThumbnails);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(home.home().DataDir())) << e.message().toStdString();
  }
  // The generator reports the missing folder by its path and does not create it.
  EXPECT_FALSE(QFileInfo::exists(home.home().DataDir()));
}

TEST(FillPlaceholders, OnePassLeftToRight) {
  // %A% is filled with text that is itself a placeholder, to show that results are not scanned
  // again.
  const std::vector<Placeholder> values = {{QStringLiteral("%A%"), QStringLiteral("%B%")},
                                           {QStringLiteral("%B%"), QStringLiteral("b")}};
  struct Case {
    QString text;
    QString expected;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("%a%-%B%-%A%"), QStringLiteral("%B%-b-%B%")},
      {QStringLiteral("100% %%A%%"), QStringLiteral("100% %%B%%")},
      {QStringLiteral("%A"), QStringLiteral("%A")},
      {QStringLiteral("%C% %"), QStringLiteral("%C% %")},
  };
  // In "%a%-%B%-%A%", %a% matches %A% regardless of case and becomes %B%, which is left as it is,
  // while the real %B% becomes b. Stray % signs around %A% do not stop the match, and an unclosed
  // %A or an unknown %C% passes through unchanged.
  for (const Case& c : cases) EXPECT_EQ(FillPlaceholders(c.text, values), c.expected) << c.text.toStdString();
}

}  // namespace
}  // namespace feedwell
