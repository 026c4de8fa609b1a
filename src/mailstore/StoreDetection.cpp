/*
 * Finds candidate mail stores for a first run. It reads Thunderbird's profiles.ini in three
 * install places, looks for mbox files in ~/mail and ~/Mail, and checks ~/mbox and the mail spool.
 * Candidates are added in that order, likeliest first, and then thinned to one per canonical path.
 * Read errors are swallowed, so a place that cannot be read just yields no candidate.
 * DetectMboxAndThunderbirdStores turns each candidate into a mail DetectedStore.
 */
#include "mailstore/StoreDetection.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "mailstore/MaildirLayout.h"
#include "mailstore/MboxLayout.h"
#include "mailstore/RegularFile.h"
#include "mailstore/ThunderbirdProfile.h"

namespace feedwell::mailstore {
namespace {

// profiles.ini is refused above 1 MB and then treated as empty.
constexpr qint64 kLargestProfilesIni = 1024 * 1024;

using Section = std::map<QString, QString>;  // keys in lower case

// The sections of an INI file in file order; keys matched without regard to letter case, as
// Thunderbird reads them.
std::vector<std::pair<QString, Section>> ReadIni(const QString& path) {
  // A missing or unreadable file gives no sections. A key line before the first section, or one
  // starting with '=', is dropped. try_emplace keeps the first value of a repeated key. trimmed
  // also removes the CR of CRLF lines.
  std::vector<std::pair<QString, Section>> sections;
  QByteArray bytes;
  try {
    const QByteArray name = QFile::encodeName(path);
    const OpenedFile file = OpenRegularFile(name, QStringLiteral("the profile list"));
    bytes = ReadWholeFile(file, name, QStringLiteral("the profile list"), kLargestProfilesIni);
  } catch (const Error&) {
    return sections;
  }
  for (QString line : QString::fromUtf8(bytes).split(u'\n')) {
    line = line.trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      sections.emplace_back(line.mid(1, line.size() - 2), Section());
    } else if (const qsizetype equals = line.indexOf(u'='); equals > 0 && !sections.empty()) {
      sections.back().second.try_emplace(line.left(equals).trimmed().toLower(),
                                         line.mid(equals + 1).trimmed());
    }
  }
  return sections;
}

// `key` must be given in lower case, as ReadIni stores keys.
QString Value(const Section& section, const char* key) {
  const auto found = section.find(QLatin1String(key));
  return found == section.end() ? QString() : found->second;
}

// The profiles of one profiles.ini: the one its installation uses first, then the one marked default.
void AddThunderbirdProfiles(const QString& iniPath, std::vector<StoreCandidate>& found) {
  // Relative Path values are taken from the directory holding profiles.ini.
  const QString base = QFileInfo(iniPath).absolutePath();
  const auto sections = ReadIni(iniPath);
  QStringList installDefaults;
  for (const auto& [name, section] : sections) {
    // Collects the Default value of every Install section. These are compared with each profile's
    // Path as written, before cleaning.
    if (name.startsWith(QLatin1String("Install"), Qt::CaseInsensitive) &&
        !Value(section, "default").isEmpty())
      installDefaults.append(Value(section, "default"));
  }
  struct Profile {
    int rank;
    QString path, name;
  };
  std::vector<Profile> profiles;
  for (const auto& [sectionName, section] : sections) {
    if (!sectionName.startsWith(QLatin1String("Profile"), Qt::CaseInsensitive)) continue;
    const QString path = Value(section, "path");
    if (path.isEmpty()) continue;
    // A missing IsRelative, or any value but "0", counts as relative.
    const bool relative = Value(section, "isrelative") != QLatin1String("0");
    const QString full = QDir::cleanPath(relative ? base + u'/' + path : path);
    // A Path named by an Install section ranks 0, Default=1 ranks 1, and others rank 2.
    // stable_sort keeps file order within a rank.
    const int rank = installDefaults.contains(path)                    ? 0
                     : Value(section, "default") == QLatin1String("1") ? 1
                                                                       : 2;
    profiles.push_back({rank, full, Value(section, "name")});
  }
  std::stable_sort(profiles.begin(), profiles.end(),
                   [](const Profile& a, const Profile& b) { return a.rank < b.rank; });
  for (const Profile& profile : profiles) {
    // Directories that do not look like profiles are skipped. An empty Name falls back to the
    // directory's own name.
    if (!IsThunderbirdProfile(QFile::encodeName(profile.path))) continue;
    const QString name = profile.name.isEmpty() ? QFileInfo(profile.path).fileName() : profile.name;
    found.push_back({StoreCandidate::Kind::ThunderbirdProfile, profile.path,
                     QStringLiteral("Thunderbird profile \"%1\"").arg(name)});
  }
}

// Whether a directory holds mbox files, in it or one level below. The look is bounded, so that a
// folder of many thousand files or folders costs a first run no more than a small one.
bool HoldsMboxFiles(const QString& path) {
  // Every entry looked at on either level counts, and so does every subdirectory entered. Past
  // 512, the look stops and answers false. A ReadDirectory failure on either level also ends it
  // with false.
  constexpr int kMostEntriesLookedAt = 512;
  int looked = 0;
  const auto mboxFileIn = [&looked](const QByteArray& directory, const std::vector<DirectoryEntry>& entries) {
    for (const DirectoryEntry& entry : entries) {
      if (++looked > kMostEntriesLookedAt) return false;
      if (!entry.directory && IsMboxFolderFile(directory, entry.name)) return true;
    }
    return false;
  };
  const QByteArray directory = QFile::encodeName(path);
  try {
    const std::vector<DirectoryEntry> entries = ReadDirectory(directory);
    if (mboxFileIn(directory, entries)) return true;
    for (const DirectoryEntry& entry : entries) {
      if (looked > kMostEntriesLookedAt) break;
      // Hidden subdirectories and plain files are not entered.
      if (!entry.directory || entry.name.startsWith('.')) continue;
      const QByteArray below = directory + '/' + entry.name;
      ++looked;
      if (mboxFileIn(below, ReadDirectory(below))) return true;
    }
  } catch (const Error&) {
  }
  return false;
}

// isFile follows symbolic links, and an empty file is not offered.
bool IsMboxFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() &&
         IsMboxFolderFile(QFile::encodeName(info.absolutePath()), QFile::encodeName(info.fileName())) &&
         info.size() > 0;
}

}  // namespace

std::vector<StoreCandidate> FindLocalStores(const QString& home, const QString& mailSpool) {
  std::vector<StoreCandidate> found;
  // The plain, Snap and Flatpak locations of Thunderbird's profiles.ini, relative to `home`.
  for (const char* place : {"/.thunderbird", "/snap/thunderbird/common/.thunderbird",
                            "/.var/app/org.mozilla.Thunderbird/.thunderbird"}) {
    AddThunderbirdProfiles(home + QLatin1String(place) + QStringLiteral("/profiles.ini"), found);
  }
  for (const char* name : {"mail", "Mail"}) {
    const QString path = home + u'/' + QLatin1String(name);
    if (QFileInfo(path).isDir() && HoldsMboxFiles(path))
      found.push_back(
          {StoreCandidate::Kind::MboxFolder, path, QStringLiteral("mbox folders in %1").arg(path)});
  }
  if (const QString path = home + QStringLiteral("/mbox"); IsMboxFile(path))
    found.push_back({StoreCandidate::Kind::MboxFile, path, QStringLiteral("mbox file %1").arg(path)});
  if (!mailSpool.isEmpty() && IsMboxFile(mailSpool))
    found.push_back(
        {StoreCandidate::Kind::MboxFile, mailSpool, QStringLiteral("mail spool %1").arg(mailSpool)});

  // One entry a place, however it was reached (a symbolic link, ~/mail and ~/Mail on a file system
  // that ignores case).
  std::vector<StoreCandidate> unique;
  QStringList seen;
  for (StoreCandidate& candidate : found) {
    // The first candidate for a place wins, so the likelier kind, added earlier, is the one kept.
    const QString canonical = QFileInfo(candidate.path).canonicalFilePath();
    if (seen.contains(canonical)) continue;
    seen.append(canonical);
    unique.push_back(std::move(candidate));
  }
  return unique;
}

std::vector<DetectedStore> DetectMboxAndThunderbirdStores(const DetectionRoots& roots) {
  std::vector<DetectedStore> stores;
  // Every candidate becomes StoreKind::Mail; its path and label are moved over.
  for (StoreCandidate& candidate : FindLocalStores(roots.home, roots.mailSpool))
    stores.push_back({std::move(candidate.path), StoreKind::Mail, std::move(candidate.label)});
  return stores;
}

}  // namespace feedwell::mailstore
