// libFuzzer target: the vCard reader and the photo decoding behind it (scripts/fuzz vcard SECONDS).
#include <cstddef>
#include <cstdint>

#include "mailstore/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const feedwell::mailstore::VCard& card : feedwell::mailstore::ReadVCards(bytes)) {
    // Every field must be readable; a photo of any bytes must decode or be refused.
    volatile qsizetype sink = card.name.size() + card.emails.join(QChar(u',')).size();
    (void)sink;
    if (card.photo.size() < 64 * 1024) (void)feedwell::mailstore::DecodePhoto(card.photo);
  }
  return 0;
}
