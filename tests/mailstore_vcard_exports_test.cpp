// Contacts as address books export them: one .vcf file as the contacts folder, one row per
// exporter's habits (tests/data/mailstore/exports, made by make_export_fixture.py), a vdir folder,
// and an export of 10,000 cards.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "mailstore/CardImage.h"
#include "mailstore/LocalStore.h"
#include "mailstore/VCard.h"
#include "support/CopyTree.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"
#include "support/WriteTestFile.h"

namespace feedwell::mailstore {
namespace {

// Root of the mailstore fixtures. The exports/ and photos/ folders under it hold the export files
// and the pictures that their cards carry.
const QString kData = QStringLiteral(FEEDWELL_TEST_DATA "/mailstore");

// Returns an empty array when the file cannot be opened. A missing fixture then reads as zero
// cards and fails the count check instead of crashing.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class VCardExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureGuiApplication(); }

  // The items of the contacts folder that the file or directory `root` is.
  std::unique_ptr<ItemCollection> ItemsOf(const QString& root) {
    // Each call replaces app_, so only the store from the latest call stays alive. That store is
    // built over the single file or folder given.
    app_ = MakeLocalStore(QStringList{root});
    return app_->GetNamespace(QStringLiteral("MAPI"))->GetFolderFromID(QStringLiteral("."), root)->Items();
  }

  std::unique_ptr<Application> app_;
};

TEST_F(VCardExports, EachExportersHabitsGiveTheRightNameAddressesAndPhoto) {
  struct Row {
    const char* file;
    const char* name;
    QStringList emails;  // Email1Address…Email3Address
    const char* photo;   // the picture in photos/; null: initials (a URL is never fetched)
    QRgb left;           // the card's colour at (20, 45) when there is a photo
  };
  // These are the colours expected at (20, 45) on the saved card for the two photos. They are
  // compared with a tolerance below.
  const QRgb red = qRgb(0xd0, 0x10, 0x10);
  const QRgb purple = qRgb(0x80, 0x20, 0x90);
  const Row rows[] = {
      {"google.vcf",
       "Ada Lovelace",
       {QStringLiteral("ada@example.com"), QStringLiteral("ada.l@analytical.example")},
       nullptr,
       0},
      {"apple.vcf",
       "Grace Hopper",
       {QStringLiteral("grace@navy.example"), QStringLiteral("grace@home.example")},
       "dana.jpg",
       red},
      {"outlook.vcf",
       "Jürgen Müller",
       {QStringLiteral("juergen@firma.example"), QStringLiteral("jm@privat.example")},
       "dana.jpg",
       red},
      {"android.vcf", "Иван Иванов", {QStringLiteral("ivan@example.ru")}, "dana.jpg", red},
      {"thunderbird.vcf",
       "Noa Levi",
       {QStringLiteral("noa.levi@example.co.il"), QStringLiteral("noa@home.example")},
       "noa.png",
       purple},
      {"thunderbird-2.1.vcf", "Old Friend", {QStringLiteral("old.friend@example.org")}, nullptr, 0},
      {"windows-1251.vcf", "Пётр Петров", {QStringLiteral("petr@example.ru")}, nullptr, 0},
  };
  QTemporaryDir out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const QString path = kData + QStringLiteral("/exports/") + QLatin1String(row.file);
    const std::vector<VCard> cards = ReadVCards(FileBytes(path));
    // Each export file holds exactly one card. The reader is checked directly before the same file
    // goes through the store.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards.front().name, QString::fromUtf8(row.name));

    auto items = ItemsOf(path);
    ASSERT_EQ(items->Count(), 1);
    auto item = items->Item(1);
    // Addresses missing from the row come back empty. A row with one address expects that address
    // followed by two empty strings.
    EXPECT_EQ(QStringList({item->Email1Address(), item->Email2Address(), item->Email3Address()}),
              row.emails + QStringList(3 - row.emails.size(), QString()));
    const QByteArray photo =
        row.photo ? FileBytes(kData + QStringLiteral("/photos/") + QLatin1String(row.photo)) : QByteArray();
    // The digest is built from the name, the first address and the raw photo bytes. A row without
    // a photo uses an empty array for the bytes.
    EXPECT_EQ(item->CardDigest(), CardDigestOf(QString::fromUtf8(row.name), row.emails.front(), photo));

    const QString card = out.filePath(QStringLiteral("card.bmp"));
    item->SaveBusinessCardImage(card);
    const QImage image(card);
    // A tolerance of 40 per channel lets the photo be scaled or recompressed on the card and still
    // match.
    if (row.photo) {
      const QRgb got = image.pixel(20, 45);
      EXPECT_NEAR(qRed(got), qRed(row.left), 40);
      EXPECT_NEAR(qGreen(got), qGreen(row.left), 40);
      EXPECT_NEAR(qBlue(got), qBlue(row.left), 40);
    } else {
      // Without a photo, the pixel at (11, 11) must be the flat colour that the name gives for its
      // initials.
      EXPECT_EQ(image.pixel(11, 11), InitialsColour(QString::fromUtf8(row.name)).rgb());
    }
  }
}

TEST_F(VCardExports, AVdirFolderHoldsOneCardAFile) {
  auto items = ItemsOf(kData + QStringLiteral("/exports/vdir"));
  QStringList addresses;
  // Items are numbered from 1. The addresses are sorted because the test does not rely on the
  // order in which the folder's files are listed.
  for (int i = 1; i <= items->Count(); ++i) addresses.append(items->Item(i)->Email1Address());
  addresses.sort();
  EXPECT_EQ(addresses, QStringList({QStringLiteral("one@example.org"), QStringLiteral("two@example.org")}));
}

TEST_F(VCardExports, AnExportOfTenThousandCardsIsReadWhole) {
  // Outlook's habits, each card with its own photo: 15 MB, read in one pass (a hang guard).
  QImage image(16, 16, QImage::Format_RGB32);
  QByteArray bytes;
  for (int i = 0; i < 10000; ++i) {
    // The fill colour encodes i: red is i mod 256 and green is i / 256 mod 256. Every one of the
    // 10,000 photos therefore differs.
    image.fill(qRgb(i % 256, (i / 256) % 256, 0x40));
    QByteArray png;
    {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
    }
    const QByteArray n = QByteArray::number(i);
    // Each card is version 2.1. The name is quoted-printable, and its soft line break joins
    // "Person " and "Number n". The base64 photo starts on an indented line and ends at the blank
    // line after it.
    bytes += "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:Person =\r\nNumber " + n +
             "\r\nEMAIL;PREF;INTERNET:p" + n + "@example.org\r\nPHOTO;ENCODING=BASE64;PNG:\r\n " +
             png.toBase64() + "\r\n\r\nEND:VCARD\r\n";
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("contacts.vcf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();

  auto items = ItemsOf(path);
  ASSERT_EQ(items->Count(), 10000);
  EXPECT_EQ(items->Item(10000)->Email1Address(), QStringLiteral("p9999@example.org"));
  const std::vector<VCard> cards = ReadVCards(bytes);
  EXPECT_EQ(cards.back().name, QStringLiteral("Person Number 9999"));
  // For card 9999, 9999 mod 256 = 15 and 9999 / 256 = 39, so its first pixel must be (15, 39,
  // 0x40).
  EXPECT_EQ(DecodePhoto(cards.back().photo).pixel(0, 0), qRgb(9999 % 256, 9999 / 256, 0x40));
}

}  // namespace
}  // namespace feedwell::mailstore
