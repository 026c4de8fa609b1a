#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "common/DateTime.h"

namespace feedwell {

// An INI profile file, read once when the object is made and written once by Save(). Section and
// key names match without regard to letter case. A missing file or key gives the caller's default;
// a value read back is at most 2047 characters. A write replaces the value in place or appends the
// key (and the section) in memory; Save() replaces the whole file atomically, so a save is one write
// and a crash leaves either the old file or the new one. Each object reads the file anew: nothing is
// kept between two objects.
class IniFile {
 public:
  // Reads the file. A missing file reads as empty. Raises Error naming the file and the reason when
  // it exists but cannot be read, is a folder, a pipe or a device, or is larger than 4 MiB.
  explicit IniFile(QString path);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const QString& path() const { return path_; }

  QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
  // Decimal, or hexadecimal "0x…" when longer than two characters; anything else gives fallback.
  qint64 ReadInteger(const QString& section, const QString& key, qint64 fallback) const;
  // An integer; any value other than 0 is true; a non-integer gives fallback.
  bool ReadBool(const QString& section, const QString& key, bool fallback) const;
  // The date-time text form; empty or unparsable gives fallback.
  DateTime ReadDateTime(const QString& section, const QString& key, DateTime fallback) const;
  // The key names of a section in file order (empty when absent).
  QStringList ReadSectionKeys(const QString& section) const;

  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, qint64 value);
  void WriteBool(const QString& section, const QString& key, bool value);  // "1" / "0"
  void WriteDateTime(const QString& section, const QString& key, DateTime value);
  // Removes a key (every copy of it); nothing happens when it is absent.
  void DeleteKey(const QString& section, const QString& key);

  // Writes the whole file atomically, in UTF-8 with its mark. Raises Error
  // "Unable to write to <full path>: <reason>" when the system refuses it; the file is then as it
  // was.
  void Save() const;

 private:
  struct Document;  // the parsed file (SimpleIni)
  QString path_;
  std::unique_ptr<Document> doc_;
};

}  // namespace feedwell
