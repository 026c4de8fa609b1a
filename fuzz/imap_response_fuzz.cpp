// Fuzzes the IMAP response parser with what a hostile server could send, in pieces of varying size,
// and the readers of what it yields (FETCH items, BODYSTRUCTURE, INTERNALDATE). Limits are small
// so that the caps are reached. Build as the other targets (see vcard_fuzz.cpp), then:
//   build/fuzz/fuzz/imap_response_fuzz -max_total_time=1800 -max_len=65536 CORPUS_DIR
#include <cstddef>
#include <cstdint>

#include "mailstore/imap/FetchData.h"
#include "mailstore/imap/ResponseParser.h"

using namespace feedwell::mailstore::imap;

namespace {

void Inspect(const Response& response) {
  const FetchItems items(response);
  (void)items.Uid();
  if (const Value* date = items.Find("INTERNALDATE"))
    if (std::optional<QByteArray> text = date->Text()) (void)ParseInternalDate(*text);
  if (const Value* structure = items.Find("BODYSTRUCTURE")) {
    try {
      (void)ChooseTextPart(*structure);
    } catch (const ProtocolError&) {
    }
  }
  (void)items.FindPrefix("BODY[HEADER.FIELDS");
  for (const Value& value : response.data) (void)value.Number();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest is cut, as reads from a socket would cut it.
  const qsizetype piece = 1 + data[0] % 64;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  ParserLimits limits;
  limits.maxLineBytes = 4096;
  limits.maxLiteralBytes = 8192;
  limits.maxResponseBytes = 16384;
  limits.maxDepth = 16;
  ResponseParser parser(limits);
  try {
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
      parser.Feed(bytes.constData() + at, std::min(piece, bytes.size() - at));
      while (std::optional<Response> response = parser.Next()) Inspect(*response);
    }
  } catch (const ProtocolError&) {
    // Refusing is a valid answer to bad input; crashing, hanging or growing without bound is not.
  }
  return 0;
}
