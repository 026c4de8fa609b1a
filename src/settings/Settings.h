#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "common/DateTime.h"
#include "settings/Configuration.h"
#include "settings/IniFile.h"

// The settings file, typed: the only place that knows its section and key names. A save reads the
// file once, sets every key it owns and writes the file once, atomically, under the home lock, so
// that keys written by another run (the scan's time stamps, the store profile) are kept.
namespace feedwell {

// The grid's column widths by caption, as the settings file stores them. The window implements it;
// the command line has none.
class ColumnWidths {
 public:
  virtual ~ColumnWidths() = default;
  virtual QStringList Captions() const = 0;  // all ten, in column order
  virtual int Width(const QString& caption) const = 0;
  virtual void SetWidth(const QString& caption, int width) = 0;
};

// The time stamps of the last scan and of the last scan that found something new.
struct ScanStamps {
  DateTime UpdateDate = 0;
  DateTime UpdateLastNew = 0;
};

// One mail store of the profile: a local folder, or an online account with its options.
struct ProfileStore {
  QString location;         // a folder path (relative to the home when inside it) or an account URL
  QString passwordCommand;  // online account: prints the password on its first line
  QString caFile;           // online account: the certificate authority of a private server
  QString signIn;           // online account: "password" (the default when empty) or "oauth2"
  // OAuth2 sign-in: the provider ("google", "microsoft", "custom"; empty: told by the host), this
  // program's client id and secret as registered there, and custom endpoints. No token is kept here.
  QString oauthProvider;
  QString oauthClientId;
  QString oauthClientSecret;
  QString oauthAuthorizationUrl;
  QString oauthTokenUrl;
  QString oauthScope;
  bool operator==(const ProfileStore&) const = default;

  // An entry with a location and no options.
  static ProfileStore At(const QString& location) {
    ProfileStore store;
    store.location = location;
    return store;
  }
};

// The settings file read once; changes stay in memory until Save().
class SettingsFile {
 public:
  // Raises Error naming the file and the reason when it exists but cannot be read.
  explicit SettingsFile(const QString& path);

  // Reads into `config` and the column widths (may be null); a key absent from the file leaves its
  // holder as it is. Returns true when no contacts folder is set, that is when the first-run
  // question must be asked.
  bool ReadConfiguration(Configuration& config, ColumnWidths* columns) const;
  void WriteConfiguration(const Configuration& config, const ColumnWidths* columns);

  // Each missing or unparsable stamp takes its own reading of `now`.
  ScanStamps ReadScanStamps(const std::function<DateTime()>& now) const;
  void WriteScanStamps(const ScanStamps& stamps);

  // Whether the command line has told the user, once, that feed readers on other machines need a
  // base URL.
  bool ReadBaseUrlHintGiven() const;
  void WriteBaseUrlHintGiven();

  // The stores in profile order; empty when the profile names none.
  QVector<ProfileStore> ReadStores() const;
  // Replaces the whole list.
  void WriteStores(const QVector<ProfileStore>& stores);

  // Writes the file once, atomically. Raises Error "Unable to write to <path>: <reason>".
  void Save();

 private:
  IniFile ini_;
};

// Takes the home lock (the folder holding the file), reads the file, lets `change` edit it and
// writes it once. Raises Error, and then leaves the file as it was.
void UpdateSettingsFile(const QString& path, const std::function<void(SettingsFile&)>& change);

// SettingsFile(path).ReadConfiguration(config, columns).
bool LoadSettings(const QString& path, Configuration& config, ColumnWidths* columns);

// The configuration and the column widths written in one save (UpdateSettingsFile).
void SaveSettings(const QString& path, const Configuration& config, const ColumnWidths* columns);

// The first-run question, its line breaks included.
QString FirstRunQuestion();

}  // namespace feedwell
