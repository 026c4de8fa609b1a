/*
 * Prepares a session at start. It reads the record template, sets the folder choice to "0", loads
 * the table when its file exists and takes both scan stamps from the settings file. It returns a
 * line showing those stamps.
 */
#include "collection/Startup.h"

#include "common/Clock.h"
#include "common/TextFile.h"
#include "settings/Settings.h"

namespace feedwell {

QString StartSession(Session& session) {
  session.recordTemplate = ReadTextFile(session.home.Path(QStringLiteral("Templates/msgrecord.html")));
  session.config.FolderToScanEntryID = QStringLiteral("0");

  const QString tableFile = session.home.GetDataFileName();
  // The signature is taken before loading, as the mark of the file this session has seen.
  session.tableFileSeen = SignatureOf(tableFile);
  if (session.tableFileSeen.exists) session.table.LoadFromFile(tableFile);

  const ScanStamps stamps = SettingsFile(session.home.GetSettingsFileName()).ReadScanStamps(Now);
  session.FUpdateDate = stamps.UpdateDate;
  session.FUpdateLastNew = stamps.UpdateLastNew;

  return QStringLiteral("UpdateDate: ") + DateTimeToText(session.FUpdateDate) +
         QStringLiteral("   UpdateLast: ") + DateTimeToText(session.FUpdateLastNew);
}

}  // namespace feedwell
