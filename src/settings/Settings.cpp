/*
 * Maps the program's typed settings onto sections and keys of an INI file: the scan configuration,
 * grid column widths, scan time stamps, the base-URL hint flag and the numbered list of mail
 * stores. A SettingsFile wraps one IniFile that is read once when it is built. Its Read methods
 * look only at that in-memory copy, and its Write methods change only that copy, until Save writes
 * it out. UpdateSettingsFile runs this read, change and save sequence under the home lock, so a
 * save keeps every key the change did not touch.
 */
#include "settings/Settings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "common/FileSystem.h"
#include "common/HomeLock.h"

namespace feedwell {
namespace {

const QString kDefaults = QStringLiteral("DEFAULTS");
const QString kContacts = QStringLiteral("CONTACTS");
const QString kGrid = QStringLiteral("GRID");
const QString kStamps = QStringLiteral("Default");  // not "DEFAULTS": a section of its own
const QString kProfile = QStringLiteral("PROFILE");
const QString kFeeds = QStringLiteral("FEEDS");
const QString kBaseUrl = QStringLiteral("BASEURL");
const QString kBaseUrlHint = QStringLiteral("BASEURLHINT");
const QString kFolderScanId = QStringLiteral("FOLDERSCANID");
const QString kStoreId = QStringLiteral("STOREID");
const QString kFolderName = QStringLiteral("FOLDERNAME");
const QString kScanSubFolders = QStringLiteral("SCANSUBFOLDERS");
const QString kIncludeUnknown = QStringLiteral("INCLUDEUNKNOWN");
const QString kTotalMessages = QStringLiteral("TOTALMESSAGES");
const QString kUpdateDate = QStringLiteral("UpdateDate");
const QString kUpdateLastNew = QStringLiteral("UpdateLastNew");

// One GRID key per caption; for example, the caption "Subject" gives the key "WIDTHCOLUMNSubject".
QString ColumnKey(const QString& caption) {
  return QStringLiteral("WIDTHCOLUMN") + caption;
}

// "Store1", "Store2", … name the stores; "Store1PasswordCommand", "Store1CAFile", … are the options
// of the first.
QString StoreKey(int number) {
  return QStringLiteral("Store%1").arg(number);
}
// The options of a store, each with the key suffix that follows "Store<N>" in the file.
struct StoreOption {
  const char* suffix;
  // A pointer to a member, so ReadStores and WriteStores handle every option with the same loop; a
  // new option needs only a new row in kStoreOptions.
  QString ProfileStore::*field;
};
const StoreOption kStoreOptions[] = {
    {"PasswordCommand", &ProfileStore::passwordCommand},
    {"CAFile", &ProfileStore::caFile},
    {"SignIn", &ProfileStore::signIn},
    {"OAuthProvider", &ProfileStore::oauthProvider},
    {"OAuthClientId", &ProfileStore::oauthClientId},
    {"OAuthClientSecret", &ProfileStore::oauthClientSecret},
    {"OAuthAuthorizationUrl", &ProfileStore::oauthAuthorizationUrl},
    {"OAuthTokenUrl", &ProfileStore::oauthTokenUrl},
    {"OAuthScope", &ProfileStore::oauthScope},
};
// For example, number 2 with the suffix "CAFile" gives "Store2CAFile".
QString OptionKey(int number, const StoreOption& option) {
  return StoreKey(number) + QLatin1String(option.suffix);
}

// The numbers of the store keys present, in file order.
std::vector<std::pair<int, QString>> NumberedStoreKeys(const IniFile& ini) {
  // The pattern is anchored and ignores case, so "store3" matches but "Store1CAFile" does not. At
  // most nine digits keeps toInt below 2^31.
  static const QRegularExpression kStoreKey(QStringLiteral("^store([0-9]{1,9})$"),
                                            QRegularExpression::CaseInsensitiveOption);
  std::vector<std::pair<int, QString>> numbered;
  for (const QString& key : ini.ReadSectionKeys(kProfile)) {
    // The key is trimmed only for matching; the key as stored is kept so that it can be read or
    // deleted later.
    const QRegularExpressionMatch match = kStoreKey.match(key.trimmed());
    if (match.hasMatch()) numbered.emplace_back(match.captured(1).toInt(), key);
  }
  return numbered;
}

// Our holders are 32-bit: a stored number outside that range is treated like any other value that
// is not an integer, and leaves the holder as it is.
int ReadInt(const IniFile& ini, const QString& section, const QString& key, int current) {
  // The holder's value is the fallback, so an absent key also returns it. A stored 3000000000
  // exceeds 2147483647 and so returns current as well.
  const qint64 value = ini.ReadInteger(section, key, current);
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return current;
  return static_cast<int>(value);
}

}  // namespace

SettingsFile::SettingsFile(const QString& path) : ini_(path) {}

bool SettingsFile::ReadConfiguration(Configuration& config, ColumnWidths* columns) const {
  // These three fall back to fixed text ("0", "0", "---") rather than to the holder's current
  // value.
  config.FolderToScanEntryID = ini_.ReadString(kDefaults, kFolderScanId, QStringLiteral("0"));
  config.FolderToScanStoreID = ini_.ReadString(kDefaults, kStoreId, QStringLiteral("0"));
  config.FolderName = ini_.ReadString(kDefaults, kFolderName, QStringLiteral("---"));
  config.ScanSubFolders = ini_.ReadBool(kDefaults, kScanSubFolders, config.ScanSubFolders);
  config.IncludeUnknown = ini_.ReadBool(kDefaults, kIncludeUnknown, config.IncludeUnknown);
  config.MessageLimit = ReadInt(ini_, kDefaults, kTotalMessages, config.MessageLimit);

  config.ContactsFolderToScanEntryID =
      ini_.ReadString(kContacts, kFolderScanId, config.ContactsFolderToScanEntryID);
  config.ContactsFolderToScanStoreID =
      ini_.ReadString(kContacts, kStoreId, config.ContactsFolderToScanStoreID);
  config.ContactsFolderName = ini_.ReadString(kContacts, kFolderName, config.ContactsFolderName);

  // Spaces around a stored URL are dropped on reading.
  config.BaseUrl = ini_.ReadString(kFeeds, kBaseUrl, config.BaseUrl).trimmed();

  if (columns) {
    for (const QString& caption : columns->Captions())
      columns->SetWidth(caption, ReadInt(ini_, kGrid, ColumnKey(caption), columns->Width(caption)));
  }
  // The result is true when the file holds an empty contacts id, or when it lacks the key and the
  // holder was already empty.
  return config.ContactsFolderToScanEntryID.isEmpty();
}

// Changes only the in-memory copy; SaveSettings adds the Save through UpdateSettingsFile.
void SettingsFile::WriteConfiguration(const Configuration& config, const ColumnWidths* columns) {
  ini_.WriteString(kDefaults, kFolderScanId, config.FolderToScanEntryID);
  ini_.WriteString(kDefaults, kStoreId, config.FolderToScanStoreID);
  ini_.WriteString(kDefaults, kFolderName, config.FolderName);
  ini_.WriteBool(kDefaults, kScanSubFolders, config.ScanSubFolders);
  ini_.WriteBool(kDefaults, kIncludeUnknown, config.IncludeUnknown);
  ini_.WriteInteger(kDefaults, kTotalMessages, config.MessageLimit);

  ini_.WriteString(kContacts, kFolderScanId, config.ContactsFolderToScanEntryID);
  ini_.WriteString(kContacts, kStoreId, config.ContactsFolderToScanStoreID);
  ini_.WriteString(kContacts, kFolderName, config.ContactsFolderName);

  // No key while unset, so that a settings file stays as it was for those who publish no feed.
  if (config.BaseUrl.isEmpty())
    ini_.DeleteKey(kFeeds, kBaseUrl);
  else
    ini_.WriteString(kFeeds, kBaseUrl, config.BaseUrl);

  if (columns) {
    for (const QString& caption : columns->Captions())
      ini_.WriteInteger(kGrid, ColumnKey(caption), columns->Width(caption));
  }
}

ScanStamps SettingsFile::ReadScanStamps(const std::function<DateTime()>& now) const {
  ScanStamps stamps;
  // The argument is evaluated before the lookup, so now() is called exactly twice, even when both
  // stamps are present.
  stamps.UpdateDate = ini_.ReadDateTime(kStamps, kUpdateDate, now());
  stamps.UpdateLastNew = ini_.ReadDateTime(kStamps, kUpdateLastNew, now());
  return stamps;
}

void SettingsFile::WriteScanStamps(const ScanStamps& stamps) {
  ini_.WriteDateTime(kStamps, kUpdateDate, stamps.UpdateDate);
  ini_.WriteDateTime(kStamps, kUpdateLastNew, stamps.UpdateLastNew);
}

bool SettingsFile::ReadBaseUrlHintGiven() const {
  return ini_.ReadBool(kFeeds, kBaseUrlHint, false);
}

void SettingsFile::WriteBaseUrlHintGiven() {
  // Writes "1". Nothing in this class sets the flag back to false.
  ini_.WriteBool(kFeeds, kBaseUrlHint, true);
}

QVector<ProfileStore> SettingsFile::ReadStores() const {
  std::vector<std::pair<int, QString>> numbered = NumberedStoreKeys(ini_);
  // Sorted by number, so Store2 comes before Store10, which a text order would reverse; the stable
  // sort keeps file order for equal numbers.
  std::stable_sort(numbered.begin(), numbered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QVector<ProfileStore> stores;
  for (const auto& [number, key] : numbered) {
    ProfileStore store;
    store.location = ini_.ReadString(kProfile, key, QString()).trimmed();
    // A store with an empty location is dropped together with its options, so list positions need
    // not match the file's numbers.
    if (store.location.isEmpty()) continue;
    for (const StoreOption& option : kStoreOptions)
      store.*option.field = ini_.ReadString(kProfile, OptionKey(number, option), QString());
    store.caFile = store.caFile.trimmed();
    stores.append(store);
  }
  return stores;
}

void SettingsFile::WriteStores(const QVector<ProfileStore>& stores) {
  // Every existing store key and all of its option keys are deleted first, including stores that
  // ReadStores skips. Renumbering from 1 then turns Store1 and Store5 into Store1 and Store2 and
  // leaves no stale options behind.
  for (const auto& [number, key] : NumberedStoreKeys(ini_)) {
    ini_.DeleteKey(kProfile, key);
    for (const StoreOption& option : kStoreOptions) ini_.DeleteKey(kProfile, OptionKey(number, option));
  }
  int number = 1;
  for (const ProfileStore& store : stores) {
    // The location is written even when it is empty, and ReadStores then skips that entry.
    ini_.WriteString(kProfile, StoreKey(number), store.location);
    for (const StoreOption& option : kStoreOptions) {
      // An empty option gets no key; reading it back yields the empty fallback, so a write
      // followed by a read gives the same values.
      if (!(store.*option.field).isEmpty())
        ini_.WriteString(kProfile, OptionKey(number, option), store.*option.field);
    }
    ++number;
  }
}

void SettingsFile::Save() {
  ini_.Save();
}

void UpdateSettingsFile(const QString& path, const std::function<void(SettingsFile&)>& change) {
  // The lock covers the folder that holds the file and lasts until this function returns, so Save
  // runs under it. An exception from change skips Save and leaves the file on disk as it was.
  const HomeLock lock(QFileInfo(path).absolutePath());
  // Under the lock no other save runs: a temporary file left now is one of a killed save.
  RemoveStaleTemporaries(path);
  SettingsFile file(path);
  change(file);
  file.Save();
}

bool LoadSettings(const QString& path, Configuration& config, ColumnWidths* columns) {
  // Reads without taking the lock and never saves.
  return SettingsFile(path).ReadConfiguration(config, columns);
}

void SaveSettings(const QString& path, const Configuration& config, const ColumnWidths* columns) {
  // The lambda captures by reference, which holds because change runs before UpdateSettingsFile
  // returns.
  UpdateSettingsFile(path, [&](SettingsFile& file) { file.WriteConfiguration(config, columns); });
}

QString FirstRunQuestion() {
  // Line breaks are written as "\r".
  return QStringLiteral(
      "In order to create list you would need\rTo create contacts thumbnails, by selecting\ra contacts "
      "folder from outlook.\r(You can always access these settings\ragain, by pressing "
      "configuration...)\r\rRun properties now?");
}

}  // namespace feedwell
