/*
 * Draws a contact's 240×140 business card and computes the digest of what it was drawn from.
 * RenderBusinessCard fills the background, then draws either the cropped photo or the coloured
 * initials square, then the name and address, then a one-pixel border. Every step that needs fonts
 * is skipped when no QGuiApplication runs, so the square is still drawn in headless runs.
 * InitialsColour and InitialsOf supply the initials square. CardDigestOf hashes the same inputs
 * plus kCardVersion, so a caller can tell whether a saved card must be drawn again.
 */
#include "mailstore/CardImage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include "common/Error.h"
#include "common/TextFile.h"

namespace feedwell::mailstore {
namespace {

bool CanDrawText() {
  // QFont aborts without a QGuiApplication; the offscreen platform provides one in headless runs.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void DrawPhoto(QPainter& painter, const QImage& photo) {
  const QRect square(kPhotoLeft, kPhotoTop, kPhotoSize, kPhotoSize);
  // KeepAspectRatioByExpanding makes the shorter side 70 and the longer one at least 70; a 200×100
  // photo becomes 140×70, and the source rectangle then starts at x = (140 − 70) / 2 = 35, so the
  // middle 70 columns are drawn.
  const QImage filled =
      photo.scaled(kPhotoSize, kPhotoSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect source((filled.width() - kPhotoSize) / 2, (filled.height() - kPhotoSize) / 2, kPhotoSize,
                     kPhotoSize);
  painter.drawImage(square, filled, source);
}

void DrawInitials(QPainter& painter, const QString& name) {
  const QRect square(kPhotoLeft, kPhotoTop, kPhotoSize, kPhotoSize);
  // The square is filled before the font check, so it keeps its colour even when no text can be
  // drawn.
  painter.fillRect(square, InitialsColour(name));
  if (!CanDrawText()) return;
  QFont font = painter.font();
  font.setPixelSize(28);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(square, Qt::AlignCenter, InitialsOf(name));
}

void DrawText(QPainter& painter, const QString& name, const QString& address) {
  if (!CanDrawText()) return;
  // The text column starts 10 pixels right of the photo square (10 + 70 + 10 = 90) and is 240 − 90
  // − 8 = 142 pixels wide.
  const int left = kPhotoLeft + kPhotoSize + 10;
  const int width = kCardWidth - left - 8;
  QFont font = painter.font();
  font.setPixelSize(15);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0x20, 0x20, 0x20));
  painter.drawText(QRect(left, kPhotoTop, width, 40), Qt::AlignLeft | Qt::TextWordWrap, name);
  font.setPixelSize(11);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(QColor(0x40, 0x40, 0x60));
  // TextWrapAnywhere lets an address without spaces break inside a word instead of running past
  // the 142-pixel column.
  painter.drawText(QRect(left, kPhotoTop + 44, width, 30), Qt::AlignLeft | Qt::TextWrapAnywhere, address);
}

}  // namespace

QColor InitialsColour(const QString& name) {
  // FNV-1a over the UTF-16 units: stable across runs, unlike Qt's seeded hashes.
  quint32 hash = 2166136261u;
  // Case folding makes "Dana Levi" and "DANA LEVI" give the same hash and so the same colour.
  for (QChar c : name.toCaseFolded()) {
    hash ^= c.unicode();
    hash *= 16777619u;
  }
  // Only the hue comes from the hash (0–359); saturation and value are fixed, so every initials
  // square has the same strength of colour.
  return QColor::fromHsv(static_cast<int>(hash % 360), 150, 190);
}

QString InitialsOf(const QString& name) {
  // simplified() collapses runs of whitespace, so "  dana   levi  cohen " becomes three words and
  // gives "DC". A single word gives one letter, and a name of only spaces gives "?". left(1) takes
  // one UTF-16 unit.
  const QStringList words = name.simplified().split(u' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return QStringLiteral("?");
  QString initials = words.first().left(1).toUpper();
  if (words.size() > 1) initials += words.last().left(1).toUpper();
  return initials;
}

QImage RenderBusinessCard(const QString& name, const QString& firstAddress, const QImage& photo) {
  QImage card(kCardWidth, kCardHeight, QImage::Format_RGB32);
  card.fill(QColor(0xf7, 0xf7, 0xf2));
  QPainter painter(&card);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // A null or zero-sized photo falls back to the initials.
  if (!photo.isNull() && photo.width() > 0 && photo.height() > 0)
    DrawPhoto(painter, photo);
  else
    DrawInitials(painter, name);
  DrawText(painter, name, firstAddress);
  painter.setPen(QColor(0xb0, 0xb0, 0xb0));
  // The width and height minus one keep the border's right and bottom edges on the last pixel
  // column and row, at 239 and 139.
  painter.drawRect(0, 0, kCardWidth - 1, kCardHeight - 1);
  // Painting is ended before the image is returned, so all drawing is finished in it.
  painter.end();
  return card;
}

void SaveBitmapFile(const QImage& image, const QString& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The image is encoded in memory first, so nothing is written to `path` when encoding fails.
  if (!image.save(&buffer, "BMP"))
    throw Error(QStringLiteral("Unable to encode the business card image for %1").arg(path));
  WriteFileAtomically(path, bytes);
}

QByteArray CardDigestOf(const QString& name, const QString& firstAddress, const QByteArray& photo) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray("card ") + QByteArray::number(kCardVersion) + '\n');
  // Lengths first, so that no two different cards give one stream of bytes.
  for (const QByteArray& part : {name.toUtf8(), firstAddress.toUtf8(), photo}) {
    // With the length prefix, name "ab" with address "c" hashes "2:ab1:c" and name "a" with
    // address "bc" hashes "1:a2:bc", so the two never collide.
    hash.addData(QByteArray::number(part.size()) + ':');
    hash.addData(part);
  }
  return hash.result();
}

}  // namespace feedwell::mailstore
