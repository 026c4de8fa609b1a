#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "mailstore/RegularFile.h"

namespace feedwell::mailstore {

// What the store reads from one message file.
struct MessageContent {
  std::optional<QDateTime> date;  // the Date header; none when missing or invalid
  QString subject;                // decoded (RFC 2047, any charset)
  QString sender;                 // the first From address as written; empty when there is none
  QString htmlBody;               // the HTML part, else the plain text escaped into HTML
  QString messageId;              // the Message-ID without angle brackets; empty when there is none
};

// Message files above this size are refused unread. Only a scan's time grows with the size (bodies
// stay in the file until read; MessageShape.h bounds what the parser keeps), so the bound is
// generous: larger than any mail server accepts.
constexpr qint64 kLargestMessageFile = 256LL * 1024 * 1024;

// Parses a message file (its path as the file system names it) with GMime. Raises Error naming the
// file and the reason ("the message file … is empty", "… is not a mail message", "… is a FIFO
// (named pipe), not a regular file"), FileMissing when the file does not exist. The file is never
// opened for a blocking read; attachments are never read; a text part above 32 MB is refused.
// A message is a file that starts with a header block of at least one field (RFC 5322 §2.1; a
// MIME field such as Content-Type counts), whatever fields it lacks.
MessageContent ReadMessageFile(const QByteArray& path);

// Reads the Date, Subject and From of a message's header block, as ReadMessageFile does (the IMAP
// store fetches only these header fields). htmlBody stays empty; missing fields stay empty too.
MessageContent ReadMessageHeader(const QByteArray& header);

// The text of one MIME part's content: `raw` in its Content-Transfer-Encoding (base64,
// quoted-printable, or an identity encoding such as 8bit or binary), then `charset` as
// DecodeCharset reads it.
QString DecodePartText(const QByteArray& raw, const QByteArray& transferEncoding, const QByteArray& charset);

// Parses the message held in [start, end) of the open file `fd`: one message of an mbox, without its
// "From " line. Its text has the quoting of "From " lines undone. Raises Error worded to follow a
// description of the message ("is not a mail message"), with the same bounds as ReadMessageFile.
MessageContent ReadMboxMessage(int fd, qint64 start, qint64 end);

// A date as mail header fields write it (RFC 5322, with the usual deviations), in local time; none
// when the text holds no date.
std::optional<QDateTime> ParseMailDate(const QByteArray& text);

// Plain text as HTML: escaped, every line break kept as <br>.
QString PlainTextToHtml(const QString& text);

}  // namespace feedwell::mailstore
