// GLib names a struct member "signals", which Qt defines as a keyword: GMime comes first.
#include <gmime/gmime.h>

#include "mailstore/MaildirMessage.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/Text.h"
#include "mailstore/Charset.h"
#include "mailstore/FileNames.h"
#include "mailstore/HeaderText.h"
#include "mailstore/MboxFormat.h"
#include "mailstore/MessageShape.h"

namespace feedwell::mailstore {
namespace {

constexpr gint64 kLargestTextPart = 32LL * 1024 * 1024;
constexpr int kDeepestPart = 64;  // parts nested deeper are not searched for the text

Error TooLargeTextPart() {
  return Error(QStringLiteral("has a text part larger than %1 MB").arg(kLargestTextPart / (1024 * 1024)));
}

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct ParserOptionsDeleter {
  void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};

void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

QString FromUtf8(const char* text) {
  return text ? QString::fromUtf8(text) : QString();
}

bool IsTextPart(GMimeObject* object, const char* subtype) {
  if (!GMIME_IS_PART(object)) return false;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type || !g_mime_content_type_is_type(type, "text", subtype)) return false;
  return !g_mime_part_is_attachment(GMIME_PART(object));
}

// The first part of the given text subtype that is not an attachment, depth first. Attached
// messages are not entered: their text is not this message's text.
GMimeObject* FindTextPart(GMimeObject* object, const char* subtype, int depth) {
  if (!object || depth > kDeepestPart) return nullptr;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      if (GMimeObject* found = FindTextPart(g_mime_multipart_get_part(multipart, i), subtype, depth + 1))
        return found;
    }
    return nullptr;
  }
  return IsTextPart(object, subtype) ? object : nullptr;
}

// The part's raw bytes with the quoting of "From " lines undone (an mbox writer quoted them in the
// message as it stands in the file), then decoded from their transfer encoding.
QByteArray UnquotedContent(GMimeDataWrapper* content) {
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
  if (!raw || g_mime_stream_reset(raw) < 0 || g_mime_stream_write_to_stream(raw, memory.get()) < 0)
    throw Error(QStringLiteral("has a text part that cannot be read"));
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
  QByteArray bytes(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
  bytes = mbox::UnquoteFromLines(bytes);
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
  if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
      encoding != GMIME_CONTENT_ENCODING_UUENCODE)
    return bytes;
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, encoding);
  QByteArray decoded(
      static_cast<qsizetype>(g_mime_encoding_outlen(&state, static_cast<size_t>(bytes.size()))),
      Qt::Uninitialized);
  const size_t length =
      g_mime_encoding_flush(&state, bytes.constData(), static_cast<size_t>(bytes.size()), decoded.data());
  decoded.truncate(static_cast<qsizetype>(length));
  return decoded;
}

QString DecodeTextPart(GMimeObject* object, bool unquoteFrom) {
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (!content) return {};
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  if (raw && g_mime_stream_length(raw) > kLargestTextPart) throw TooLargeTextPart();
  QByteArray decoded;
  if (unquoteFrom) {
    decoded = UnquotedContent(content);
  } else {
    GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, memory.get()) < 0)
      throw Error(QStringLiteral("has a text part that cannot be decoded"));
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    decoded = QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
  }
  const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
  return DecodeCharset(decoded, QByteArray(charset ? charset : ""));
}

QString FirstAddress(InternetAddressList* list, int depth = 0) {
  if (!list || depth > 4) return {};
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const QString addr = FromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
      if (!addr.isEmpty()) return addr;
    } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
      const QString addr =
          FirstAddress(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), depth + 1);
      if (!addr.isEmpty()) return addr;
    }
  }
  return {};
}

// The Subject as written, decoded by our own reader: GMime joins adjacent encoded words as text
// before decoding them, which loses everything after a word that ends in base64 padding, and its
// copy of the field ends at the first NUL.
QString SubjectOf(GMimeMessage* message, const std::optional<QByteArray>& rawSubject) {
  if (rawSubject) return DecodeHeaderText(*rawSubject);
  return FromUtf8(g_mime_message_get_subject(message));
}

// The first Subject field as written, from the parsed header list (for header blocks that never
// pass through ReadMessageShape; a NUL cannot reach them there).
std::optional<QByteArray> RawSubjectOf(GMimeMessage* message) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  GMimeHeader* subject = headers ? g_mime_header_list_get_header(headers, "Subject") : nullptr;
  if (!subject) return std::nullopt;
  const char* raw = g_mime_header_get_raw_value(subject);
  return raw ? std::optional<QByteArray>(QByteArray(raw).trimmed()) : std::nullopt;
}

int HeaderCount(GMimeObject* object) {
  GMimeHeaderList* headers = object ? g_mime_object_get_header_list(object) : nullptr;
  return headers ? g_mime_header_list_get_count(headers) : 0;
}

// When the From header does not parse as an address list (dots or slashes where RFC 5322 allows
// none), the address is reported as written, so the caller can judge it.
QString RawSender(GMimeMessage* message) {
  const QString raw = FromUtf8(g_mime_object_get_header(GMIME_OBJECT(message), "From")).trimmed();
  const qsizetype open = raw.lastIndexOf(u'<');
  const qsizetype close = raw.lastIndexOf(u'>');
  if (open >= 0 && close > open) return raw.mid(open + 1, close - open - 1).trimmed();
  return raw.contains(u'@') ? raw.section(u',', 0, 0).trimmed() : QString();
}

std::optional<QDateTime> DateOf(GMimeMessage* message) {
  GDateTime* date = g_mime_message_get_date(message);
  if (!date) return std::nullopt;
  const qint64 msecs = g_date_time_to_unix(date) * 1000 + g_date_time_get_microsecond(date) / 1000;
  QDateTime value = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
  if (!value.isValid()) return std::nullopt;
  return value.toLocalTime();
}

GMimeMessage* ParseMimeStream(GMimeStream* stream) {
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  g_mime_parser_set_persist_stream(parser.get(), TRUE);
  std::unique_ptr<GMimeParserOptions, ParserOptionsDeleter> options(g_mime_parser_options_new());
  const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
  return g_mime_parser_construct_message(parser.get(), options.get());
}

// The header fields every store reads: Date, Subject (from its raw form), From and Message-ID.
void ReadHeaderFields(GMimeMessage* message, const std::optional<QByteArray>& rawSubject,
                      MessageContent& content) {
  content.date = DateOf(message);
  content.subject = SubjectOf(message, rawSubject);
  content.messageId = FromUtf8(g_mime_message_get_message_id(message)).trimmed();
  content.sender = FirstAddress(g_mime_message_get_from(message));
  if (content.sender.isEmpty()) content.sender = RawSender(message);
}

// Reads the message held in [start, end) of the open file `fd`; errors are worded to follow the
// message's description ("is empty"). `fd` is the caller's: the parser reads through a copy of it.
MessageContent ParseMessage(int fd, qint64 start, qint64 end, bool unquoteFrom) {
  if (end <= start) throw Error(QStringLiteral("is empty"));
  if (end - start > kLargestMessageFile)
    throw Error(QStringLiteral("is larger than %1").arg(Megabytes(kLargestMessageFile)));
  const MessageShape shape = ReadMessageShape(fd, start, end);
  // Parts stay in the file until read, and nothing past the end checked above is read should the
  // file grow meanwhile.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    throw Error(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  GObjectPtr<GMimeStream> stream(g_mime_stream_fs_new_with_bounds(copy, start, end));
  GObjectPtr<GMimeMessage> message(ParseMimeStream(stream.get()));
  // GMime files the Content-* fields under the message's top part, not under the message.
  if (!message ||
      HeaderCount(GMIME_OBJECT(message.get())) + HeaderCount(g_mime_message_get_mime_part(message.get())) ==
          0)
    throw Error(QStringLiteral("is not a mail message"));

  MessageContent content;
  ReadHeaderFields(message.get(), shape.rawSubject, content);
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  if (GMimeObject* html = FindTextPart(body, "html", 0)) {
    content.htmlBody = DecodeTextPart(html, unquoteFrom);
  } else if (GMimeObject* plain = FindTextPart(body, "plain", 0)) {
    content.htmlBody = PlainTextToHtml(DecodeTextPart(plain, unquoteFrom));
  } else if (body && GMIME_IS_PART(body) && !g_mime_object_get_content_type(body)) {
    content.htmlBody = PlainTextToHtml(DecodeTextPart(body, unquoteFrom));
  }
  return content;
}

}  // namespace

MessageContent ReadMessageHeader(const QByteArray& header) {
  InitGMime();
  MessageContent content;
  // The header block alone, ended by its blank line, parses as a message without a body.
  QByteArray bytes = header;
  if (!bytes.endsWith("\n\r\n") && !bytes.endsWith("\n\n")) bytes += "\r\n\r\n";
  GObjectPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
  GObjectPtr<GMimeMessage> message(ParseMimeStream(stream.get()));
  if (message) ReadHeaderFields(message.get(), RawSubjectOf(message.get()), content);
  return content;
}

QString DecodePartText(const QByteArray& raw, const QByteArray& transferEncoding, const QByteArray& charset) {
  InitGMime();
  const GMimeContentEncoding encoding = g_mime_content_encoding_from_string(transferEncoding.constData());
  GObjectPtr<GMimeStream> source(
      g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
  GObjectPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(source.get(), encoding));
  GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(content.get(), memory.get()) < 0)
    throw Error(QStringLiteral("its text cannot be decoded"));
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
  return DecodeCharset(
      QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len)), charset);
}

QString PlainTextToHtml(const QString& text) {
  QString html;
  const QStringList lines = SplitLines(QString(text).replace(QChar(0), u' '));
  for (const QString& line : lines) html += HtmlEscape(line) + QStringLiteral("<br>\r\n");
  return html;
}

MessageContent ReadMessageFile(const QByteArray& path) {
  InitGMime();
  const QString what = QStringLiteral("the message file");
  const OpenedFile file = OpenRegularFile(path, what);
  try {
    return ParseMessage(file.handle.get(), 0, file.info.st_size, false);
  } catch (const Error& e) {
    throw Error(QStringLiteral("%1 %2 %3").arg(what, DisplayFileName(path), e.message()));
  }
}

MessageContent ReadMboxMessage(int fd, qint64 start, qint64 end) {
  InitGMime();
  return ParseMessage(fd, start, end, true);
}

std::optional<QDateTime> ParseMailDate(const QByteArray& text) {
  InitGMime();
  if (text.trimmed().isEmpty()) return std::nullopt;
  std::unique_ptr<GDateTime, void (*)(GDateTime*)> date(g_mime_utils_header_decode_date(text.constData()),
                                                        g_date_time_unref);
  if (!date) return std::nullopt;
  const QDateTime value = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date.get()), Qt::UTC);
  if (!value.isValid()) return std::nullopt;
  return value.toLocalTime();
}

}  // namespace feedwell::mailstore
