#include "collection/FolderScan.h"

#include <utility>

#include "collection/FeedIds.h"
#include "collection/RunGuards.h"
#include "collection/SenderFilter.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "common/HomeLock.h"
#include "page/FeedId.h"
#include "page/PageGenerator.h"
#include "settings/Settings.h"

namespace feedwell {
namespace {

// The properties the scan reads of a message.
struct MailFields {
  DateTime sent = 0;
  DateTime received = 0;
  QString body;
  QString sender;
  QString entryId;
  QString subject;
  QString messageId;
};

// One mail scan: the folders it reads and the messages it stores.
class MailScan {
 public:
  MailScan(Session& session, Host& host) : session_(session), host_(host), filter_(session.home) {}

  // Reads one folder newest first. The limit and the sender-filter option are read live, so a change
  // made while the scan runs takes effect at the next message.
  void ScanMailFolder(mailstore::Folder& folder) {
    const QString name = folder.Name();
    const QString storeId = folder.StoreID();
    const QString folderId = folder.EntryID();
    host_.LogActivity(QStringLiteral("Start scanning [") + name + u']');
    const std::unique_ptr<mailstore::ItemCollection> items = folder.Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    const int c = items->Count();
    int i = 1;  // the number the next accepted message gets
    int p = 1;  // the position of the next item
    while (p <= c && i <= session_.config.MessageLimit) {
      const int count = items->Count();
      const int q = count > 0 ? static_cast<int>(100LL * p / count) : 100;
      host_.SetStatusText(QStringLiteral("%1:%2/%3 - Total processed: %4%").arg(i).arg(p).arg(c).arg(q));
      if (ReadAndStore(*items, p, name, i, storeId, folderId)) ++i;
      ++p;
      host_.LogActivity(QStringLiteral("Rec: %1").arg(p));
      host_.ProcessEvents();
    }
    host_.LogActivity(QStringLiteral("End scanning [") + name + u']');
  }

  // The records stored or met that have no feed id yet.
  QVector<PendingFeedId> TakePendingFeedIds() { return std::exchange(pendingFeedIds_, {}); }

 private:
  // Reads the item at `position` as far as needed and stores it when it is new; answers whether
  // the message was accepted (stored now or before). The sender comes first, so that the message
  // of a sender the filter holds back is read no further (an online store then fetches no body),
  // and the body only for a message the table does not hold yet. An item that is not a mail
  // message or cannot be read is logged and skipped, so one bad item does not end the scan; a
  // store that can no longer be read at all ends it.
  bool ReadAndStore(mailstore::ItemCollection& items, int position, const QString& folderName, int index,
                    const QString& storeId, const QString& folderId) {
    MailFields mail;
    std::unique_ptr<mailstore::StoreItem> item;
    try {
      item = items.Item(position);
      mail.sender = item->SenderEmailAddress();
    } catch (const std::exception& e) {
      return Skip(e, position, folderName);
    }
    if (!session_.config.IncludeUnknown && !filter_.Accepts(mail.sender)) return false;
    try {
      mail.sent = item->SentOn();
      mail.received = item->ReceivedTime();
      mail.entryId = item->EntryID();
      mail.subject = item->Subject();
      mail.messageId = item->MessageID();
      if (!session_.table.FindByEntryId(mail.entryId)) mail.body = item->HTMLBody();
    } catch (const std::exception& e) {
      return Skip(e, position, folderName);
    }
    return StoreMessage(folderName, index, mail, MessageTagUri(storeId, folderId, mail.entryId));
  }

  bool Skip(const std::exception& e, int position, const QString& folderName) {
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const mailstore::StoreUnavailable*>(&e))
      throw;
    host_.LogActivity(
        QStringLiteral("Skipped item %1 of [%2]: %3").arg(position).arg(folderName, ErrorMessage(e)));
    return false;
  }

  // Stores the message unless the table already holds its entry id. `tag` names the message by its
  // place in the store, for its feed id.
  bool StoreMessage(const QString& folderName, int index, const MailFields& mail, const QString& tag) {
    host_.LogActivity(QStringLiteral("%1: SentOn (%2)  ReceivedOn (%3) - %4")
                          .arg(index)
                          .arg(DateTimeToText(mail.sent), DateTimeToText(mail.received), mail.subject));
    MessageTable& table = session_.table;
    if (table.FindByEntryId(mail.entryId)) {
      // A record of an older table gets its feed id when a scan meets its message again.
      if (table.Record(table.CurrentIndex()).FeedID.isEmpty())
        pendingFeedIds_.append({table.CurrentIndex(), mail.messageId, tag});
      return true;
    }
    MessageRecord record;
    record.RecId = table.RecordCount() + 1;
    record.SourceName = folderName;
    record.InIndex = index;
    record.SentON = mail.sent;
    record.ReceivedDate = mail.received;
    record.Subject = mail.subject;
    record.UpdateDate = session_.FUpdateDate;
    record.MsgContent = mail.body;
    record.FromEmail = mail.sender;
    record.EntryID = mail.entryId;
    table.Insert(record);
    pendingFeedIds_.append({table.CurrentIndex(), mail.messageId, tag});
    session_.FUpdateLastNew = session_.FUpdateDate;
    ++session_.FtotalNew;
    return true;
  }

  Session& session_;
  Host& host_;
  SenderFilter filter_;
  QVector<PendingFeedId> pendingFeedIds_;
};

// Puts the scan mark back to its value from before the run unless the run got far enough to mark
// itself completed.
class ScanMark {
 public:
  explicit ScanMark(Session& session) : session_(session), previous_(session.scanTag) {
    session.scanTag = 99;
  }
  ~ScanMark() {
    if (!completed_) session_.scanTag = previous_;
  }
  void Complete() {
    completed_ = true;
    session_.scanTag = 1;
  }
  ScanMark(const ScanMark&) = delete;
  ScanMark& operator=(const ScanMark&) = delete;

 private:
  Session& session_;
  int previous_;
  bool completed_ = false;
};

}  // namespace

void actScanExecute(Session& session, Host& host, mailstore::Application& store) {
  Configuration& config = session.config;
  if (config.FolderToScanEntryID == u"0") {
    host.ShowMessage(QStringLiteral("Select folder to scan!"));
    return;
  }
  const BusyMark busy(session);
  const HomeLock lock(session.home.dir());
  ScanMark mark(session);
  const QString tableFile = session.home.GetDataFileName();
  const QString settingsFile = session.home.GetSettingsFileName();
  // Another run on this home may have saved the table since this session read it: start from its
  // records, so that saving ours does not drop theirs.
  if (const FileSignature now = SignatureOf(tableFile); now.exists && now != session.tableFileSeen) {
    session.table.LoadFromFile(tableFile);
    session.tableFileSeen = now;
    session.FUpdateLastNew = SettingsFile(settingsFile).ReadScanStamps(Now).UpdateLastNew;
  }
  // Only what the text form shows, so that records and the settings file agree to the second.
  const DateTime now = Now();
  session.FUpdateDate = TextToDateTime(DateTimeToText(now), now);
  session.FtotalNew = 0;
  session.table.OpenIfClosed();

  MailScan scan(session, host);
  VisitFolderAndSubfolders(
      session, host, store, config.FolderToScanEntryID, config.FolderToScanStoreID,
      [&config] { return config.ScanSubFolders; },
      [&scan](mailstore::Folder& folder) { scan.ScanMailFolder(folder); });
  AssignFeedIds(session.table, scan.TakePendingFeedIds());

  // The records first: if the settings cannot be written, the messages are still kept.
  session.table.SaveToFile(tableFile);
  session.tableFileSeen = SignatureOf(tableFile);
  try {
    UpdateSettingsFile(settingsFile, [&session](SettingsFile& file) {
      file.WriteScanStamps({session.FUpdateDate, session.FUpdateLastNew});
    });
  } catch (const Error& e) {
    throw Error(e.message() +
                QStringLiteral(" (The %1 new messages were saved in the table.)").arg(session.FtotalNew));
  }
  host.SetStatusText(QStringLiteral("Last Scanned: %1   Total: %2   New: %3")
                         .arg(DateTimeToText(Now()))
                         .arg(session.table.RecordCount())
                         .arg(session.FtotalNew));
  mark.Complete();
  host.ClearActivityLog();
  session.table.Trim(100);
  GeneratePage(session.home, session.recordTemplate, host, ThumbnailNamesOf(session.home),
               FeedOptionsOf(session.config, session.home));
}

}  // namespace feedwell
