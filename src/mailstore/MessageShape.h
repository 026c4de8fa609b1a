#pragma once

#include <QByteArray>
#include <optional>

// The MIME parser keeps every header and every part of a message in memory, at up to 500 bytes per
// header line and 2 KB per part whatever their size on disk: 64 MB of tiny parts would cost 4 GB.
// So before a message is parsed, one cheap pass over its bytes counts what the parser would build,
// and a message beyond the bounds below is refused instead (none of this depends on the file's size,
// which only costs time: bodies stay in the file until read).
namespace feedwell::mailstore {

constexpr int kMostHeaderLines = 50000;                // every header block of the message together
constexpr qint64 kLargestHeaders = 8LL * 1024 * 1024;  // the same, in bytes
constexpr int kMostParts = 10000;                      // boundary lines of declared boundaries

struct MessageShape {
  // The first Subject field of the top header block, as written (folding kept), when there is one.
  // Read here because the parser's copy ends at the first NUL.
  std::optional<QByteArray> rawSubject;
};

// Reads the first `size` bytes of the open file `fd` from its start (without moving its offset).
// Raises Error saying which bound the message passes, worded to follow the file's name ("has more
// than 10,000 MIME parts").
MessageShape ReadMessageShape(int fd, qint64 size);
// The same for the message held in [start, end) of the file (one message of an mbox).
MessageShape ReadMessageShape(int fd, qint64 start, qint64 end);

}  // namespace feedwell::mailstore
