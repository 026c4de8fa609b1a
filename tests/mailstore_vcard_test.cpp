// The vCard reader, photo decoding and the business card, on well-formed and hostile input.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "common/Error.h"
#include "mailstore/CardImage.h"
#include "mailstore/VCard.h"
#include "support/QtPrinters.h"

namespace feedwell::mailstore {
namespace {

// Returns the bytes of image encoded in the named format, written into memory through a QBuffer.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A valid 6 × 4 PNG in one flat colour. It is small enough to embed in test cards and to patch
// into the oversized PNG below.
QByteArray SmallPng() {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(QColor(0x30, 0x60, 0x90));
  return Encoded(image, "PNG");
}

// What one card must read as: its name, its addresses in order, and whether its photo decodes.
struct ExpectedCard {
  const char* name;
  std::vector<const char*> emails;
  bool photo;
};

struct Case {
  const char* what;
  QByteArray input;
  std::vector<ExpectedCard> cards;
};

// When mark is set, the encoder writes a byte-order mark first. The reader must then detect both
// the encoding and the mark.
QByteArray TextBytes(const QString& text, QStringConverter::Encoding encoding, bool mark) {
  QStringEncoder encoder(encoding, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
  return encoder(text);
}

std::vector<Case> Cases() {
  const QByteArray png64 = SmallPng().toBase64();
  // The same two cards are encoded five ways below. Each encoding must read as twoExpected,
  // including the names with non-ASCII letters.
  const QString twoCards = QStringLiteral(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Ångström\r\nEMAIL:zoe@example.se\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:דני\r\nEMAIL:dani@example.co.il\r\nEND:VCARD\r\n");
  const std::vector<ExpectedCard> twoExpected = {{"Zoë Ångström", {"zoe@example.se"}, false},
                                                 {"דני", {"dani@example.co.il"}, false}};
  // The cases below expect the following. N:Doe;Jane reads as "Jane Doe". The group prefix item1.
  // and the mailto: prefix are dropped. A line starting with a blank continues the one before. The
  // pref address comes first. ORG gives the name when there is no FN or N. A new BEGIN closes a
  // card that has no END. Anything outside BEGIN … END is ignored, including an EMAIL line.
  return {
      // Exported address books often start with a byte-order mark, and Windows writes UTF-16.
      {"UTF-8 with a byte-order mark", TextBytes(twoCards, QStringConverter::Utf8, true), twoExpected},
      {"UTF-16 LE with a mark", TextBytes(twoCards, QStringConverter::Utf16LE, true), twoExpected},
      {"UTF-16 BE with a mark", TextBytes(twoCards, QStringConverter::Utf16BE, true), twoExpected},
      {"UTF-16 LE without a mark", TextBytes(twoCards, QStringConverter::Utf16LE, false), twoExpected},
      {"UTF-32 LE with a mark", TextBytes(twoCards, QStringConverter::Utf32LE, true), twoExpected},
      {"2.1 quoted-printable in Latin-1 with a soft break",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen "
       "=\r\nM=FCller\r\n"
       "EMAIL;INTERNET:j@example.de\r\nEND:VCARD\r\n",
       {{"Jürgen Müller", {"j@example.de"}, false}}},
      {"2.1 bare BASE64 photo with unindented lines",
       "BEGIN:VCARD\nVERSION:2.1\nN:Doe;Jane\nPHOTO;PNG;BASE64:\n" + png64.left(20) + "\n" + png64.mid(20) +
           "\n\nEMAIL:jane@example.com\nEND:VCARD\n",
       {{"Jane Doe", {"jane@example.com"}, true}}},
      {"3.0 escapes, groups, mailto and folding; the preferred address first",
       "BEGIN:VCARD\nVERSION:3.0\nFN:Smith\\, John\\; Jr.\nitem1.EMAIL;TYPE=INTERNET:mailto:john@exa\n "
       "mple.org\n"
       "EMAIL;TYPE=\"work,pref\":j.smith@work.example\nPHOTO;ENCODING=b;TYPE=PNG:" +
           png64 + "\nEND:VCARD\n",
       {{"Smith, John; Jr.", {"j.smith@work.example", "john@example.org"}, true}}},
      {"4.0 data URI photo and ORG as the only name",
       "BEGIN:VCARD\nVERSION:4.0\nORG:Acme "
       "Ltd;Sales\nEMAIL:sales@acme.example\nPHOTO:data:image/png;base64," +
           png64 + "\nEND:VCARD\n",
       {{"Acme Ltd", {"sales@acme.example"}, true}}},
      {"several cards, lower-case keywords, one without END",
       "begin:vcard\nfn:One\nemail:one@example.org\nend:vcard\nBEGIN:VCARD\nFN:Two\nEMAIL:two@example.org\n"
       "BEGIN:VCARD\nFN:Three\nEMAIL:three@example.org\n",
       {{"One", {"one@example.org"}, false},
        {"Two", {"two@example.org"}, false},
        {"Three", {"three@example.org"}, false}}},
      {"bytes that are not UTF-8 and an unknown encoding",
       "BEGIN:VCARD\nFN:Ren\xe9 Dupr\xe9\nEMAIL;ENCODING=X-ROT13:rene@example.fr\nEND:VCARD\n",
       {{"René Dupré", {"rene@example.fr"}, false}}},
      {"broken base64 photo",
       "BEGIN:VCARD\nFN:Bad Photo\nEMAIL:b@example.org\nPHOTO;ENCODING=b:@@@not*base64\nEND:VCARD\n",
       {{"Bad Photo", {"b@example.org"}, false}}},
      {"photo by URL is not fetched",
       "BEGIN:VCARD\nFN:Remote\nPHOTO;VALUE=uri:https://example.org/p.png\nEMAIL:r@example.org\nEND:VCARD\n",
       {{"Remote", {"r@example.org"}, false}}},
      {"text outside cards and lines without a colon",
       "garbage\nEMAIL:outside@example.org\nBEGIN:VCARD\nno colon here\nFN:Inside\nEND:VCARD\ntrailer\n",
       {{"Inside", {}, false}}},
      {"empty file", "", {}},
  };
}

TEST(VCardReader, ReadsEveryVersionAndSurvivesOddInput) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<VCard> cards = ReadVCards(c.input);
    // A wrong card count stops the case here, before the loop below could index past the shorter
    // vector.
    ASSERT_EQ(cards.size(), c.cards.size());
    for (size_t i = 0; i < cards.size(); ++i) {
      EXPECT_EQ(cards[i].name, QString::fromUtf8(c.cards[i].name));
      QStringList emails;
      for (const char* email : c.cards[i].emails) emails.append(QString::fromUtf8(email));
      EXPECT_EQ(cards[i].emails, emails);
      // A card counts as having a photo only when its photo bytes decode. So the broken-base64 and
      // URL cases expect false.
      EXPECT_EQ(!DecodePhoto(cards[i].photo).isNull(), c.cards[i].photo);
    }
  }
}

// Standard reflected CRC-32 with polynomial 0xEDB88320, the checksum that PNG chunks use. 0u -
// (crc & 1u) is all ones when the low bit is set and zero otherwise, which applies the polynomial
// without a branch.
quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<quint8>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the low size bytes of value at position at, most significant byte first. For example,
// 20000 with size 4 becomes 00 00 4E 20.
void PutBigEndian(QByteArray& bytes, qsizetype at, quint32 value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (size - 1 - i))) & 0xFF);
}

// A PNG whose header claims 20,000 × 20,000 pixels (with a valid checksum).
QByteArray HugePng() {
  // In a PNG, the IHDR chunk type sits at bytes 12–15, the width at 16–19 and the height at 20–23.
  // The chunk's CRC covers type and data (17 bytes) and sits at byte 29.
  QByteArray png = SmallPng();
  PutBigEndian(png, 16, 20000, 4);
  PutBigEndian(png, 20, 20000, 4);
  // The checksum is recomputed after both sizes change. The file can then fail only on its size
  // claim, not on a bad CRC.
  PutBigEndian(png, 29, Crc32(png.mid(12, 17)), 4);
  return png;
}

// A JPEG whose frame header claims 20,000 × 20,000 pixels.
QByteArray HugeJpeg() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray jpeg = Encoded(image, "JPEG");
  // The bytes 0xFF 0xC0 start a baseline frame header. Two length bytes and one precision byte
  // follow, so the height sits at marker + 5 and the width at marker + 7.
  const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  // If the encoder wrote no baseline frame header, the JPEG is returned unchanged.
  if (frame >= 0) {
    PutBigEndian(jpeg, frame + 5, 20000, 2);
    PutBigEndian(jpeg, frame + 7, 20000, 2);
  }
  return jpeg;
}

TEST(DecodePhoto, RefusesOrShrinksWhatWouldExhaustMemory) {
  struct PhotoCase {
    const char* what;
    QByteArray bytes;
    bool decodes;
  };
  // The truncated PNG keeps 30 bytes, which ends inside the IHDR chunk.
  const PhotoCase cases[] = {
      {"small PNG", SmallPng(), true},
      {"not an image", "GIF89a? no, just text", false},
      {"truncated PNG", SmallPng().left(30), false},
      {"PNG claiming 20,000 px square", HugePng(), false},
  };
  for (const PhotoCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!DecodePhoto(c.bytes).isNull(), c.decodes);
  }
  // A JPEG can be decoded scaled down: whatever comes back is small.
  const QImage jpeg = DecodePhoto(HugeJpeg());
  EXPECT_LE(jpeg.width(), 1024);
  EXPECT_LE(jpeg.height(), 1024);
}

TEST(BusinessCard, DrawsThePhotoOrInitialsWithoutAGuiApplication) {
  // This binary creates no application object. The check confirms the card is drawn in exactly
  // that situation.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);  // no fonts here: the card must still be drawn
  QImage photo(10, 10, QImage::Format_RGB32);
  photo.fill(QColor(0x11, 0x22, 0x33));
  const QImage withPhoto = RenderBusinessCard(QStringLiteral("A B"), QStringLiteral("a@b.c"), photo);
  // The 10 × 10 photo covers the square from (10, 10) to (79, 79) inclusive. The pixels just
  // outside it on both sides must differ.
  EXPECT_EQ(withPhoto.pixel(10, 10), photo.pixel(0, 0));
  EXPECT_EQ(withPhoto.pixel(79, 79), photo.pixel(0, 0));
  EXPECT_NE(withPhoto.pixel(9, 9), photo.pixel(0, 0));
  EXPECT_NE(withPhoto.pixel(80, 80), photo.pixel(0, 0));

  const QImage initials = RenderBusinessCard(QStringLiteral("Dana Levi"), QString(), QImage());
  // With no photo, the same square is filled with the name's initials colour, checked inside it at
  // (45, 45).
  EXPECT_EQ(initials.pixel(45, 45), InitialsColour(QStringLiteral("Dana Levi")).rgb());
  EXPECT_NE(InitialsColour(QStringLiteral("Dana Levi")), InitialsColour(QStringLiteral("Noa Cohen")));
  // Initials come from the first and last words, upper-cased, with extra blanks ignored.
  EXPECT_EQ(InitialsOf(QStringLiteral("  dana   bat levi ")), QStringLiteral("DL"));
  EXPECT_EQ(InitialsOf(QString()), QStringLiteral("?"));
}

TEST(BusinessCard, SavingToAFolderThatIsNotThereRaisesNamingThePath) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("card.bmp"));
  SaveBitmapFile(RenderBusinessCard(QStringLiteral("X"), QString(), QImage()), good);
  // A good save gives a BMP of exactly the card's size.
  EXPECT_EQ(QImage(good, "BMP").size(), QSize(kCardWidth, kCardHeight));
  const QString bad = dir.filePath(QStringLiteral("missing/card.bmp"));
  try {
    SaveBitmapFile(QImage(4, 4, QImage::Format_RGB32), bad);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    // The error must name the file path that could not be written.
    EXPECT_TRUE(error.message().contains(bad)) << error.message().toStdString();
  }
}

}  // namespace
}  // namespace feedwell::mailstore
