#include "collection/ContactThumbs.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include "collection/RunGuards.h"
#include "collection/SenderFilter.h"
#include "collection/ThumbnailIndex.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/HomeLock.h"
#include "common/Text.h"
#include "common/TextFile.h"

namespace feedwell {
namespace {

constexpr int kThumbSize = 70;
constexpr int kThumbOffset = 10;

// The square from (10, 10) to (80, 80) of the card, pixel for pixel. Where the card is smaller the
// thumbnail stays white rather than showing undefined pixels.
QImage CutThumbnail(const QImage& card) {
  QImage thumb(kThumbSize, kThumbSize, QImage::Format_RGB32);
  thumb.fill(Qt::white);
  QPainter painter(&thumb);
  painter.drawImage(QPoint(0, 0), card, QRect(kThumbOffset, kThumbOffset, kThumbSize, kThumbSize));
  painter.end();
  return thumb;
}

// The card image goes to a private folder outside the home, removed with the run, so that no
// working file is ever left among the thumbnails or taken for one.
class CardFolder {
 public:
  CardFolder() {
    if (!dir_.isValid()) {
      throw Error(QStringLiteral("A working folder for the contacts' card images cannot be made: %1")
                      .arg(dir_.errorString()));
    }
  }
  QString CardPath() const { return dir_.filePath(QStringLiteral("card.bmp")); }

 private:
  QTemporaryDir dir_;
};

class ContactsRun {
 public:
  ContactsRun(Session& session, Host& host)
      : session_(session), host_(host), indexPath_(session.home.ThumbnailIndexFileName()) {
    bool damaged = false;
    index_ = ThumbnailIndex::Load(indexPath_, &damaged);
    if (damaged) {
      host_.LogActivity(
          QStringLiteral("The thumbnail index \"%1\" could not be read; every card is drawn again.")
              .arg(indexPath_));
    }
  }

  // Raises Error when card images were asked for and not one thumbnail was written or kept: such a
  // run made nothing the scan could use, and must not pass for a success. Items that are no
  // contacts (distribution lists) ask for no card and do not count.
  void CheckSomethingMade() const {
    if (cardsAsked_ == 0 || thumbnailsWritten_ + thumbnailsKept_ > 0) return;
    throw Error(QStringLiteral("No thumbnail was written: all %1 card images failed. The first failure: %2")
                    .arg(cardsAsked_)
                    .arg(firstFailure_));
  }

  void ScanContactsFolder(mailstore::Folder& folder) {
    const QString name = folder.Name();
    const QString folderKey = ThumbnailIndex::FolderKey(folder.StoreID(), folder.EntryID());
    host_.LogActivity(QStringLiteral("Start scanning [") + name + u']');
    const std::unique_ptr<mailstore::ItemCollection> items = folder.Items();
    const int c = items->Count();
    for (int i = 1; i <= c; ++i) {
      const int count = items->Count();
      const int q = count > 0 ? static_cast<int>(100LL * i / count) : 100;
      host_.SetStatusText(QStringLiteral("%1/%2 - Total processed: %3%").arg(i).arg(c).arg(q));
      const std::unique_ptr<mailstore::StoreItem> item = items->Item(i);
      // One contact's failure ends only that contact; the line says why its thumbnails are missing.
      const int cardsBefore = cardsAsked_;
      try {
        MakeContactThumbs(*item, {item->Email1Address(), item->Email2Address(), item->Email3Address()},
                          folderKey);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        const QString reason = ErrorMessage(e);
        host_.LogActivity(QStringLiteral("Skipped contact %1 of [%2]: %3").arg(i).arg(name, reason));
        if (cardsAsked_ > cardsBefore) {
          if (firstFailure_.isEmpty()) firstFailure_ = reason;
          // Which addresses that contact had is not known for sure: keep every thumbnail of the folder.
          foldersWithFailures_.insert(folderKey);
        }
      }
      host_.ProcessEvents();
    }
    foldersRead_.insert(folderKey);
    host_.LogActivity(QStringLiteral("End scanning [") + name + u']');
  }

  // After every folder was read: removes the thumbnails this program made whose card has left the
  // folders read, then records what was made. Only what changed is written.
  void Finish() {
    RemoveThumbnailsOfGoneCards();
    SaveIndex();
  }

  void SaveIndex() { index_.SaveIfChanged(indexPath_); }

 private:
  // The thumbnails of one contact: Data/contacts/<address>.bmp for each of its addresses, the
  // address as the contact holds it. A blank address is passed over; one that could name another
  // folder is skipped with a log line. A thumbnail whose card has not changed since the run that
  // made it is kept as it is; otherwise the card is drawn once for all the contact's addresses.
  void MakeContactThumbs(mailstore::StoreItem& item, const QStringList& addresses, const QString& folderKey) {
    QStringList fileNames;
    for (const QString& address : addresses) {
      if (Trim(address).isEmpty()) continue;
      if (!IsFileNameSafeAddress(address)) {
        host_.LogActivity(QStringLiteral("Skipped the address \"%1\": it cannot name a thumbnail file")
                              .arg(TerminalSafe(address)));
        continue;
      }
      fileNames.append(address + QStringLiteral(".bmp"));
    }
    if (fileNames.isEmpty()) return;
    ++cardsAsked_;
    const QByteArray card = item.CardDigest();
    const QString name = item.FullName();
    QByteArray thumbnail;  // drawn at most once, when a file needs it
    for (const QString& fileName : fileNames) {
      seen_.insert(fileName);
      const QString path = session_.home.ContactsDir() + u'/' + fileName;
      if (const ThumbnailIndex::Entry* known = index_.Find(fileName);
          known && known->card == card && InspectPath(path) == PathKind::RegularFile) {
        const QByteArray file = known->file;
        index_.Set(fileName, {card, file, folderKey, name});
        ++thumbnailsKept_;
        continue;
      }
      if (thumbnail.isEmpty()) thumbnail = DrawThumbnail(item, fileName);
      WriteFileAtomically(path, thumbnail);
      index_.Set(fileName, {card, ThumbnailIndex::FileDigest(thumbnail), folderKey, name});
      ++thumbnailsWritten_;
    }
  }

  QByteArray DrawThumbnail(mailstore::StoreItem& item, const QString& fileName) {
    const QString cardPath = cards_.CardPath();
    item.SaveBusinessCardImage(cardPath);
    QImage card;
    if (!card.load(cardPath, "BMP")) {
      throw Error(QStringLiteral("the card image \"%1\" cannot be read as a bitmap").arg(cardPath));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!CutThumbnail(card).save(&buffer, "BMP")) {
      throw Error(QStringLiteral("the thumbnail \"%1\" cannot be encoded").arg(TerminalSafe(fileName)));
    }
    return bytes;
  }

  void RemoveThumbnailsOfGoneCards() {
    constexpr qint64 kMaxThumbnail = 16 * 1024 * 1024;
    for (const QString& fileName : index_.FileNames()) {
      if (seen_.contains(fileName)) continue;
      const ThumbnailIndex::Entry entry = *index_.Find(fileName);
      if (!foldersRead_.contains(entry.folder) || foldersWithFailures_.contains(entry.folder)) continue;
      const QString path = session_.home.ContactsDir() + u'/' + fileName;
      if (InspectPath(path) != PathKind::RegularFile) {
        index_.Remove(fileName);
        continue;
      }
      QByteArray bytes;
      try {
        bytes = ReadRegularFile(path, kMaxThumbnail, QStringLiteral("thumbnail"));
      } catch (const Error& e) {
        host_.LogActivity(e.message());
        continue;
      }
      index_.Remove(fileName);
      if (ThumbnailIndex::FileDigest(bytes) != entry.file) {
        host_.LogActivity(
            QStringLiteral("Kept the thumbnail \"%1\": its card is gone, but the picture was changed "
                           "since this program made it.")
                .arg(TerminalSafe(fileName)));
        continue;
      }
      if (!QFile::remove(path)) {
        host_.LogActivity(QStringLiteral("Could not remove the thumbnail \"%1\" of a card that is gone.")
                              .arg(TerminalSafe(fileName)));
        continue;
      }
      host_.LogActivity(
          QStringLiteral("Removed the thumbnail \"%1\": its card is gone.").arg(TerminalSafe(fileName)));
    }
  }

  Session& session_;
  Host& host_;
  QString indexPath_;
  ThumbnailIndex index_;
  CardFolder cards_;
  QSet<QString> seen_;  // thumbnail file names of the cards read in this run
  QSet<QString> foldersRead_;
  QSet<QString> foldersWithFailures_;
  int cardsAsked_ = 0;
  int thumbnailsWritten_ = 0;
  int thumbnailsKept_ = 0;
  QString firstFailure_;
};

}  // namespace

void CreateContactsThumb(Session& session, Host& host, mailstore::Application& store) {
  const BusyMark busy(session);
  const HomeLock lock(session.home.dir());
  const Configuration& config = session.config;
  ContactsRun run(session, host);
  try {
    VisitFolderAndSubfolders(
        session, host, store, config.ContactsFolderToScanEntryID, config.ContactsFolderToScanStoreID,
        [&config] { return config.ContactsSubFolders; },
        [&run](mailstore::Folder& folder) { run.ScanContactsFolder(folder); });
  } catch (...) {
    // What was made before the failure is recorded all the same; the run's own error is the one
    // to report.
    try {
      run.SaveIndex();
    } catch (...) {
    }
    throw;
  }
  run.Finish();
  run.CheckSomethingMade();
}

}  // namespace feedwell
