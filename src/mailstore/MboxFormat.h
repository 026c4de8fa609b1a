#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>

// The mbox format as mail clients write it: messages one after another, each led by a "From " line
// ("From sender date"). Careful writers quote a body line that starts with "From " as ">From ";
// others leave it as it is. Line ends may be LF or CR LF, even mixed in one file.
namespace feedwell::mailstore::mbox {

// A message starts at the start of a line that begins with "From ", ends within kLongestFromLine
// bytes, and is followed by a line that looks like a header field (a name of printable characters,
// then ':'). So a "From " line left unquoted in a body does not cut the message in two unless a
// header-like line follows it. The decision reads at most kLookahead bytes from the line's start,
// whichever way the file is being read.
constexpr qint64 kLongestFromLine = 4096;
constexpr qint64 kLongestFieldName = 256;
constexpr qint64 kLookahead = kLongestFromLine + kLongestFieldName + 2;

// Whether a message starts at `line`, which is the start of a line; [line, end) holds the bytes up
// to the end of the file, or at least kLookahead of them.
bool StartsMessage(const char* line, const char* end);

// Whether these bytes (a file's first kLookahead ones, or all of it) are the start of an mbox: a
// message starts right there. A text that merely begins with the word "From" is no mbox.
bool LooksLikeMbox(const QByteArray& head);

// What the header block of a message tells about it, read without parsing the message.
struct HeaderSummary {
  // Thunderbird keeps a message it expunged (X-Mozilla-Status flag 0x0008) or that was deleted on
  // the IMAP server (X-Mozilla-Status2 flag 0x00200000) until the folder is compacted: not a message.
  bool hidden = false;
  bool complete = false;      // the header block ended within the bytes given
  QByteArray messageId;       // without the angle brackets; empty when there is none
  QByteArray received;        // the topmost Received field, unfolded
  QByteArray date;            // the Date field, unfolded
  QByteArray fromLine;        // the "From " line without "From " and the line end
  QByteArray identityDigest;  // SHA-256 of the fields that do not change while the message is kept
};

// Reads the header block of the message whose "From " line starts at `message`; `end` is the end of
// the message or of the bytes at hand. With `identity` false only `hidden` and `complete` are filled
// (the cheap form, for counting).
HeaderSummary SummariseHeaders(const char* message, const char* end, bool identity);

// The message's entry id: its Message-ID, else a digest of its header fields without the "From "
// line and the fields mail clients rewrite in place (X-Mozilla-*, Status, X-Status, …), so that the
// id stays the same when a client marks the message read or compacts the folder.
QByteArray EntryIdOf(const HeaderSummary& summary);

// The date of a "From " line ("sender Mon Jan  1 10:00:00 2024", perhaps with a numeric zone before
// the year), in local time when it names no zone; none when it holds no date.
std::optional<QDateTime> FromLineDate(const QByteArray& fromLine);

// The date of a Received field: the part after its last ';'.
QByteArray ReceivedDatePart(const QByteArray& received);

// Undoes the quoting of "From " lines in a body: a line starting with ">From ", ">>From ", … loses
// one '>' (the mboxrd rule, which also reads files written by the older rule).
QByteArray UnquoteFromLines(const QByteArray& text);

}  // namespace feedwell::mailstore::mbox
