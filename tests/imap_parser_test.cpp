// The IMAP response parser and the readers of what FETCH answers: responses fed in pieces of any
// size, literals (literal8 too), the limits that protect against a hostile server, BODYSTRUCTURE
// and INTERNALDATE as real servers write them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "mailstore/imap/FetchData.h"
#include "mailstore/imap/ResponseParser.h"

namespace feedwell::mailstore::imap {
namespace {

// Feeds the bytes in slices of `piece` bytes and drains every complete response after each slice,
// so a response cut across slices has to be put back together inside the parser. The last slice
// may be shorter: 10 bytes with a piece of 3 go in at offsets 0, 3, 6 and 9, the last slice
// holding one byte.
std::vector<Response> ParseAll(const QByteArray& bytes, qsizetype piece, ParserLimits limits = {}) {
  ResponseParser parser(limits);
  std::vector<Response> responses;
  for (qsizetype at = 0; at < bytes.size(); at += piece) {
    parser.Feed(bytes.mid(at, piece));
    while (std::optional<Response> response = parser.Next()) responses.push_back(std::move(*response));
  }
  // Checked once all bytes are in, so a stream that ends inside a response fails here rather than
  // losing that response without notice.
  EXPECT_TRUE(parser.Idle());
  return responses;
}

// Returns the message of the ProtocolError that one Feed of all the bytes throws, or an empty
// string if Feed accepts them. Next is never called, so every case checked this way has to fail
// inside Feed itself.
QString ErrorOf(const QByteArray& bytes, ParserLimits limits = {}) {
  try {
    ResponseParser parser(limits);
    parser.Feed(bytes);
  } catch (const ProtocolError& error) {
    return error.message();
  }
  return {};
}

// What a session's answers look like, in one stream.
const char kStreamText[] =
    "* OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR] Dovecot ready.\r\n"
    "* 3 EXISTS\r\n"
    "* OK [UIDVALIDITY 1700000000] UIDs valid\r\n"
    "* LIST (\\HasChildren \\Noselect) \"/\" \"Work\"\r\n"
    "* LIST (\\HasNoChildren) \"/\" {12}\r\n&BdQF0QXo-/x\r\n"
    "* 2 FETCH (UID 7 BODY[HEADER.FIELDS (DATE FROM)] {24}\r\nFrom: a@b.c\r\nDate: x\r\n\r\n"
    " BINARY[1] ~{4}\r\n\x00\x01\xff\n INTERNALDATE \" 1-Mar-2024 10:00:00 +0200\" FLAGS (\\Seen))\r\n"
    "* SEARCH 2 84 882\r\n"
    "* STATUS \"a \\\"b\\\" \\\\c\" (MESSAGES 2 UIDNEXT 9)\r\n"
    "+ dGVzdA==\r\n"
    "A7 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"
    "a8 ok done\r\n"
    "* 1 fetch (uid 5 x-weird\xe2\x82\xac \"\")\r\n";
// Taking sizeof minus one drops only the terminating NUL and keeps the zero byte inside the BINARY
// literal; building from the pointer alone would stop at that first zero.
const QByteArray kStream(kStreamText, sizeof(kStreamText) - 1);

// A piece of 1 splits every token, CRLF and literal length; a piece of 100000 hands over the whole
// stream at once. Every size must give the same 12 responses.
TEST(ImapResponseParser, ReadsEveryKindOfResponseInPiecesOfAnySize) {
  for (qsizetype piece : {1, 2, 3, 7, 64, 100000}) {
    SCOPED_TRACE(piece);
    const std::vector<Response> r = ParseAll(kStream, piece);
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0].name, "OK");
    EXPECT_EQ(r[0].code, "CAPABILITY");
    EXPECT_EQ(r[0].codeData, "IMAP4rev1 LITERAL+ SASL-IR");
    EXPECT_EQ(r[0].text, "Dovecot ready.");
    EXPECT_EQ(r[1].name, "EXISTS");
    EXPECT_EQ(r[1].number, 3u);
    EXPECT_EQ(r[2].code, "UIDVALIDITY");
    EXPECT_EQ(r[2].codeData, "1700000000");
    // A LIST answer gives three data items: the flag list, the delimiter and the mailbox name.
    ASSERT_EQ(r[3].data.size(), 3u);
    EXPECT_TRUE(r[3].data[0].IsList());
    // The flag was sent as \Noselect and is matched here in lower case.
    EXPECT_TRUE(r[3].data[0].items[1].Is("\\noselect"));
    EXPECT_EQ(r[3].data[2].Text(), QByteArray("Work"));
    // This name came as a {12} literal, and Text returns its content just as it does for a quoted
    // string.
    EXPECT_EQ(r[4].data[2].Text(), QByteArray("&BdQF0QXo-/x"));

    // The number is the message sequence number; the FETCH items themselves are read through
    // FetchItems.
    const FetchItems fetch(r[5]);
    EXPECT_EQ(r[5].number, 2u);
    EXPECT_EQ(fetch.Uid(), 7u);
    // The item name holds a space and a parenthesized field list, so it is looked up by its
    // prefix; its value is the 24-byte literal.
    ASSERT_TRUE(fetch.FindPrefix("BODY[HEADER.FIELDS"));
    EXPECT_EQ(fetch.FindPrefix("BODY[HEADER.FIELDS")->bytes, "From: a@b.c\r\nDate: x\r\n\r\n");
    ASSERT_TRUE(fetch.Find("BINARY[1]"));
    // The ~{4} literal8 holds a NUL and a 0xff byte, so the expected value is built with an
    // explicit length of 4.
    EXPECT_EQ(fetch.Find("BINARY[1]")->bytes, QByteArray("\x00\x01\xff\n", 4));
    // The space that pads a one-digit day of month is kept in the text.
    EXPECT_EQ(fetch.Find("INTERNALDATE")->Text(), QByteArray(" 1-Mar-2024 10:00:00 +0200"));
    EXPECT_TRUE(fetch.Find("FLAGS")->IsList());

    EXPECT_EQ(r[6].data.size(), 3u);
    // SEARCH numbers become data items, read one by one through Number.
    EXPECT_EQ(r[6].data[2].Number(), 882u);
    EXPECT_EQ(r[7].data[0].Text(), QByteArray("a \"b\" \\c"));
    // A line that starts with '+' is a continuation; its text is everything after the "+ ".
    EXPECT_EQ(r[8].kind, Response::Kind::Continuation);
    EXPECT_EQ(r[8].text, "dGVzdA==");
    EXPECT_EQ(r[9].kind, Response::Kind::Tagged);
    EXPECT_EQ(r[9].tag, "A7");
    EXPECT_EQ(r[9].name, "NO");
    EXPECT_EQ(r[9].code, "AUTHENTICATIONFAILED");
    EXPECT_EQ(r[10].name, "OK");  // status words in any case
    // Item names in any case, atoms with 8-bit bytes.
    const FetchItems odd(r[11]);
    EXPECT_EQ(odd.Uid(), 5u);
    EXPECT_TRUE(odd.Find("X-WEIRD\xe2\x82\xac"));
  }
}

// Fed in pieces of 5. UID NIL makes Uid() empty while the item is still found as NIL, and Text of
// NIL is empty. "12x" is not a number, and a 20-digit number does not fit, so Number gives nothing
// for either.
TEST(ImapResponseParser, NilAndNumbersAreTypedWhereTheyAreRead) {
  const std::vector<Response> r =
      ParseAll("* 1 FETCH (UID NIL RFC822.SIZE 12x X 99999999999999999999)\r\n", 5);
  const FetchItems items(r.at(0));
  EXPECT_FALSE(items.Uid());
  EXPECT_TRUE(items.Find("UID")->IsNil());
  EXPECT_FALSE(items.Find("UID")->Text());
  EXPECT_FALSE(items.Find("RFC822.SIZE")->Number());
  EXPECT_FALSE(items.Find("X")->Number());
}

// Small limits, so that each case below breaks one of them with a short input.
TEST(ImapResponseParser, RefusesWhatBreaksTheGrammarOrALimit) {
  ParserLimits small;
  small.maxLineBytes = 1000;
  small.maxLiteralBytes = 4096;
  small.maxResponseBytes = 6000;
  small.maxDepth = 8;
  const struct {
    QByteArray bytes;
    const char* says;
  } cases[] = {
      {"* 1 FETCH (BODY[] {4294967296}\r\n", "literal of 4096 MB"},
      {"* 1 FETCH (BODY[] {99999999999999999999999}\r\n", "literal larger than"},
      {"* 1 FETCH (BODY[] {5000}\r\n", "more than the 0.004 MB allowed"},
      {"* OK " + QByteArray(2000, 'x'), "line longer than"},
      {"* 1 FETCH (A {4000}\r\n" + QByteArray(4000, 'a') + " B {4000}\r\n" + QByteArray(4000, 'b') + ")\r\n",
       "response larger than"},
      {"* 1 FETCH " + QByteArray(20, '(') + QByteArray(20, ')') + "\r\n", "nested more than 8"},
      {"* 1 FETCH (UID 5\r\n", "list that is not closed"},
      {"* 1 FETCH (UID 5))\r\n", "closes no list"},
      {"* LIST () \"/\" \"INBOX\r\n", "quoted string that is not closed"},
      {"A1 MAYBE fine\r\n", "neither OK, NO nor BAD"},
      {"*\r\n", "not IMAP"},
      {"* 1 FETCH (BODY[HEADER (UID 5)\r\n", "section that is not closed"},
  };
  // Each case only has to contain the expected words; the full message is printed next to them
  // when it does not.
  for (const auto& c : cases) {
    const QString error = ErrorOf(c.bytes, small);
    EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << " / " << error.toStdString();
  }
  // After a failure the parser takes nothing more.
  ResponseParser parser(small);
  // The first Feed fails, and the second, though valid, is still refused.
  EXPECT_THROW(parser.Feed("* OK " + QByteArray(2000, 'x')), ProtocolError);
  EXPECT_THROW(parser.Feed("* OK fine\r\n"), ProtocolError);
}

TEST(ImapResponseParser, MemoryFollowsTheBytesReceivedNotTheSizeAnnounced) {
  // A literal announced at the cap but cut short keeps only what came; the parser then waits.
  ResponseParser parser;
  // The literal is announced as 67108864 bytes (64 MB), and Feed does not throw, so the default
  // limits allow it.
  parser.Feed("* 1 FETCH (BODY[] {67108864}\r\nabc");
  EXPECT_FALSE(parser.Idle());
  // 33 is the 30 bytes of the line up to and including CRLF plus the 3 literal bytes received, not
  // the 64 MB announced.
  EXPECT_EQ(parser.PendingBytes(), 33);
  EXPECT_FALSE(parser.Next());
}

// Each BODYSTRUCTURE is parsed in pieces of 9, and the chosen part's section, lower-cased subtype,
// charset and encoding are compared.
TEST(ImapFetchData, ChoosesTheTextPartAsTheLocalStoreDoes) {
  const struct {
    const char* structure;
    const char* section;  // null: no text part
    const char* subtype;
    const char* charset;
    const char* encoding;
  } cases[] = {
      {"(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" 120 4 NIL NIL NIL NIL)", "1",
       "plain", "utf-8", "quoted-printable"},
      // multipart/alternative: HTML wins wherever it is.
      {"((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 10 1)(\"text\" \"html\" "
       "(\"charset\" "
       "\"iso-8859-8\") NIL NIL \"base64\" 30 1) \"alternative\")",
       "2", "html", "iso-8859-8", "base64"},
      // mixed: an HTML attachment is passed over, the nested alternative's plain text is taken.
      {"(((\"text\" \"plain\" NIL NIL NIL \"8bit\" 5 1)(\"image\" \"png\" NIL NIL NIL \"base64\" 9) "
       "\"related\")"
       "(\"text\" \"html\" NIL NIL NIL \"base64\" 900 12 NIL (\"attachment\" (\"filename\" \"a.html\")) NIL "
       "NIL) "
       "\"mixed\")",
       "1.1", "plain", "", "8bit"},
      // An attached message is not this message's text.
      {"((\"application\" \"pdf\" NIL NIL NIL \"base64\" 4000 NIL (\"ATTACHMENT\" NIL) NIL NIL)(\"message\" "
       "\"rfc822\" NIL NIL NIL \"7bit\" 300 (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) (\"text\" \"plain\" "
       "NIL NIL "
       "NIL \"7bit\" 20 1) 5) \"mixed\")",
       nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.structure);
    const std::vector<Response> r =
        ParseAll(QByteArray("* 1 FETCH (BODYSTRUCTURE ") + c.structure + ")\r\n", 9);
    const std::optional<TextPart> part = ChooseTextPart(*FetchItems(r.at(0)).Find("BODYSTRUCTURE"));
    if (!c.section) {
      EXPECT_FALSE(part);
      continue;
    }
    ASSERT_TRUE(part);
    // A single-part body is section "1"; a part inside a nested multipart gets a dotted path such
    // as "1.1".
    EXPECT_EQ(part->section, c.section);
    EXPECT_EQ(part->subtype, c.subtype);
    // A part with NIL parameters gives an empty charset rather than no part.
    EXPECT_EQ(part->charset, c.charset);
    EXPECT_EQ(part->encoding, c.encoding);
  }
  // Nesting deeper than any real message is not followed.
  const QByteArray deep =
      QByteArray(80, '(') + "\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1" + QByteArray(80, ')');
  // The depth limit is raised to 100 so the parser accepts the 80 levels; the refusal then comes
  // from ChooseTextPart alone.
  ParserLimits limits;
  limits.maxDepth = 100;
  const std::vector<Response> r = ParseAll("* 1 FETCH (BODYSTRUCTURE " + deep + ")\r\n", 1000, limits);
  EXPECT_FALSE(ChooseTextPart(*FetchItems(r.at(0)).Find("BODYSTRUCTURE")));
  // A bare NIL in place of a structure throws instead of returning no part.
  EXPECT_THROW(ChooseTextPart(Value{Value::Type::Atom, "NIL", {}}), ProtocolError);
}

TEST(ImapFetchData, ReadsInternalDatesAsServersWriteThem) {
  // 08:00 UTC is 10:00 at +0200 and 03:00 at -0500, so every valid case below is the same instant.
  const QDateTime expected(QDate(2024, 3, 1), QTime(8, 0, 0), QTimeZone::utc());
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"01-Mar-2024 10:00:00 +0200", true},
      {" 1-Mar-2024 10:00:00 +0200", true},
      {"1-mar-2024 03:00:00 -0500", true},
      {"1-Mar-2024 10:00:00", false},
      {"31-Feb-2024 10:00:00 +0000", false},
      {"1-Foo-2024 10:00:00 +0000", false},
      {"", false},
      {"1-Mar-2024 10:00:00 +02000", false},
  };
  for (const auto& c : cases) {
    const std::optional<qint64> parsed = ParseInternalDate(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    // The value is compared only when it was meant to be valid and was parsed, so a failed
    // has_value check does not lead to dereferencing an empty optional.
    if (c.valid && parsed) {
      EXPECT_EQ(*parsed, expected.toMSecsSinceEpoch()) << c.text;
    }
  }
  // The day is written without a leading zero.
  EXPECT_EQ(SearchDate(QDate(2024, 2, 7)), "7-Feb-2024");
  // The numbers are sorted, the repeated 3 is dropped and runs are joined: 1,2,3 becomes 1:3, 7
  // stays alone, and 9,10 becomes 9:10.
  EXPECT_EQ(SequenceSet({9, 1, 2, 3, 7, 3, 10}), "1:3,7,9:10");
}

}  // namespace
}  // namespace feedwell::mailstore::imap
