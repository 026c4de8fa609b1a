#pragma once

#include <QByteArray>
#include <deque>
#include <optional>
#include <vector>

#include "mailstore/imap/ImapErrors.h"

// An incremental parser for what an IMAP4rev1 server sends (RFC 3501 §7, RFC 3516 literal8).
// Bytes go in as they arrive, in pieces of any size; complete responses come out. Work and memory
// grow with the bytes received only: a literal's announced size is checked against a cap before
// any byte of it is kept and never used to reserve memory, and a line without end is refused once
// it passes its cap.
namespace feedwell::mailstore::imap {

// One element of a response's data: an atom (NIL, numbers, flags and item names such as
// BODY[HEADER.FIELDS (DATE)]<0> are atoms), a string (quoted or literal) or a parenthesised list.
struct Value {
  enum class Type : quint8 { Atom, String, List };
  Type type = Type::Atom;
  QByteArray bytes;          // atom or string content
  std::vector<Value> items;  // list elements

  bool IsList() const { return type == Type::List; }
  // The atom `name`, compared without regard to case.
  bool Is(const char* name) const;
  bool IsNil() const { return Is("NIL"); }
  // An nstring or astring: the bytes of a string or atom; none for NIL or a list.
  std::optional<QByteArray> Text() const;
  // An atom of 1 to 18 digits.
  std::optional<quint64> Number() const;
};

struct Response {
  enum class Kind : quint8 { Untagged, Tagged, Continuation };
  Kind kind = Kind::Untagged;
  QByteArray tag;                 // tagged responses
  std::optional<quint64> number;  // "* 12 FETCH …" gives 12
  QByteArray name;                // upper case: OK, NO, BAD, BYE, PREAUTH, FETCH, LIST, EXISTS, …
  // Status responses (OK, NO, BAD, BYE, PREAUTH) and continuations: the response code in
  // brackets (upper case, e.g. UIDVALIDITY), its raw arguments, and the human-readable text.
  QByteArray code;
  QByteArray codeData;
  QByteArray text;
  std::vector<Value> data;  // the data that follows `name` (a FETCH's list, a LIST's fields, …)

  bool IsStatus() const;
};

struct ParserLimits {
  qsizetype maxLineBytes = 16LL << 20;       // one response without its literals
  qsizetype maxLiteralBytes = 64LL << 20;    // one literal
  qsizetype maxResponseBytes = 160LL << 20;  // one response with its literals
  int maxDepth = 64;                         // nested lists
};

class ResponseParser {
 public:
  explicit ResponseParser(ParserLimits limits = {});

  // Takes the next bytes from the server. Raises ProtocolError when they break the grammar or a
  // limit; the parser refuses all input after that.
  void Feed(const char* data, qsizetype size);
  void Feed(const QByteArray& bytes) { Feed(bytes.constData(), bytes.size()); }

  // The oldest complete response not yet taken.
  std::optional<Response> Next();
  // True when no response is partly received and none waits to be taken.
  bool Idle() const;
  // Bytes of the response being received so far (0 between responses).
  qsizetype PendingBytes() const { return responseBytes_; }

 private:
  void EndLinePiece();
  void Fail(const QString& reason);

  ParserLimits limits_;
  QByteArray line_;                   // the response's text, literals left out
  std::vector<QByteArray> literals_;  // its literals so far
  std::vector<qsizetype> literalAt_;  // where each literal's {n} marker starts in line_
  qsizetype pieceStart_ = 0;          // where the text after the last literal starts in line_
  qint64 literalLeft_ = 0;            // bytes of the current literal still to come
  bool inLiteral_ = false;
  qsizetype responseBytes_ = 0;
  bool failed_ = false;
  std::deque<Response> ready_;
};

// Printable ASCII of `bytes`, at most `limit` characters, for error messages.
QString Printable(const QByteArray& bytes, qsizetype limit = 60);

}  // namespace feedwell::mailstore::imap
