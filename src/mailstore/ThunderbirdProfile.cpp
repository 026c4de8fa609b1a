/*
 * Recognises Thunderbird profile directories and lists a profile's children: account folders under
 * Mail and ImapMail, and SQLite address books. ReadStringPreferences pulls the string user_pref
 * pairs out of prefs.js and undoes their JavaScript escapes. AddressBooksOf groups the
 * ldap_2.servers.<key>.filename and .description preferences by key and adds the pab and history
 * defaults. It keeps only books present as plain .sqlite files in the profile. AddProfileChildren
 * joins both into FolderLocation children.
 */
#include "mailstore/ThunderbirdProfile.h"

#include <sys/stat.h>

#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "mailstore/RegularFile.h"

namespace feedwell::mailstore {
namespace {

constexpr qint64 kLargestPrefsFile = 16LL * 1024 * 1024;
const QByteArray kBookPrefix = "ldap_2.servers.";

// stat follows symbolic links, so a link to a regular file counts.
bool IsFile(const QByteArray& path) {
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const QByteArray& path) {
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A JavaScript string literal's content, its escapes undone.
QString Unescaped(const QString& literal) {
  QString out;
  out.reserve(literal.size());
  for (qsizetype i = 0; i < literal.size(); ++i) {
    const QChar c = literal.at(i);
    if (c != u'\\' || i + 1 >= literal.size()) {
      out.append(c);
      continue;
    }
    const QChar next = literal.at(++i);
    bool ok = false;
    if (next == u'n') {
      out.append(u'\n');
    } else if (next == u'r') {
      out.append(u'\r');
    } else if (next == u't') {
      out.append(u'\t');
    } else if (next == u'u' && i + 4 < literal.size() && (literal.mid(i + 1, 4).toUShort(&ok, 16), ok)) {
      out.append(QChar(literal.mid(i + 1, 4).toUShort(nullptr, 16)));
      i += 4;
    } else if (next == u'x' && i + 2 < literal.size() && (literal.mid(i + 1, 2).toUShort(&ok, 16), ok)) {
      out.append(QChar(literal.mid(i + 1, 2).toUShort(nullptr, 16)));
      i += 2;
    } else {
      out.append(next);
    }
  }
  return out;
}

// A file name that stays in the profile's directory.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(QChar(0));
}

}  // namespace

bool IsThunderbirdProfile(const QByteArray& directory) {
  if (!IsFile(directory + "/prefs.js")) return false;
  return IsDirectory(directory + "/Mail") || IsDirectory(directory + "/ImapMail") ||
         IsFile(directory + "/abook.sqlite");
}

std::vector<std::pair<QString, QString>> ReadStringPreferences(const QByteArray& prefsJs) {
  // user_pref("name", "value"); with the escapes of JavaScript strings.
  static const QRegularExpression kPref(QString::fromLatin1(
      R"re(^\s*user_pref\s*\(\s*"((?:[^"\\]|\\.)*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\)\s*;)re"));
  std::vector<std::pair<QString, QString>> prefs;
  for (const QByteArray& line : prefsJs.split('\n')) {
    // A cheap substring test spares the regular expression most lines.
    if (!line.contains("user_pref")) continue;
    const QRegularExpressionMatch match = kPref.match(QString::fromUtf8(line));
    if (match.hasMatch()) prefs.emplace_back(Unescaped(match.captured(1)), Unescaped(match.captured(2)));
  }
  return prefs;
}

std::vector<AddressBookFile> AddressBooksOf(const QByteArray& profileDirectory) {
  std::map<QString, QString> fileOf;  // book key → file name
  std::map<QString, QString> nameOf;  // book key → description
  try {
    const QByteArray path = profileDirectory + "/prefs.js";
    const QString what = QStringLiteral("the Thunderbird preferences");
    const OpenedFile file = OpenRegularFile(path, what);
    for (const auto& [key, value] :
         ReadStringPreferences(ReadWholeFile(file, path, what, kLargestPrefsFile))) {
      const QByteArray name = key.toUtf8();
      if (!name.startsWith(kBookPrefix)) continue;
      const QByteArray rest = name.mid(kBookPrefix.size());
      // "ldap_2.servers.pab.filename" gives the book key "pab". With no further dot, left(-1)
      // takes the whole rest.
      const QString book = QString::fromUtf8(rest.left(rest.indexOf('.')));
      if (name.endsWith(".filename")) fileOf[book] = value;
      // Thunderbird's own books carry a chrome:// address of a translated name instead.
      if (name.endsWith(".description") && !value.startsWith(QLatin1String("chrome:"))) nameOf[book] = value;
    }
  } catch (const Error&) {
    // Without preferences, the books that every profile has are still found by their file names.
  }
  // try_emplace lets values from prefs.js win over these defaults.
  fileOf.try_emplace(QStringLiteral("pab"), QStringLiteral("abook.sqlite"));
  fileOf.try_emplace(QStringLiteral("history"), QStringLiteral("history.sqlite"));
  nameOf.try_emplace(QStringLiteral("pab"), QStringLiteral("Personal Address Book"));
  nameOf.try_emplace(QStringLiteral("history"), QStringLiteral("Collected Addresses"));

  std::vector<AddressBookFile> books;
  // The map runs in key order, so when two keys name the same file, the key that sorts first
  // supplies the name. Without a usable name, ".sqlite" is cut off: "abook-2.sqlite" shows as
  // "abook-2".
  for (const auto& [key, fileName] : fileOf) {
    const QByteArray onDisk = fileName.toUtf8();
    if (!IsPlainFileName(fileName) || !fileName.endsWith(QLatin1String(".sqlite")) ||
        !IsFile(profileDirectory + '/' + onDisk))
      continue;
    const bool listed = std::any_of(books.begin(), books.end(),
                                    [&](const AddressBookFile& b) { return b.fileName == onDisk; });
    if (listed) continue;
    const auto name = nameOf.find(key);
    books.push_back({onDisk, name != nameOf.end() && !name->second.trimmed().isEmpty()
                                 ? name->second
                                 : fileName.chopped(7)});
  }
  return books;
}

void AddProfileChildren(const FolderLocation& profile, std::vector<FolderLocation>& children) {
  const QByteArray directory = profile.Path();
  // Child paths are relative to the profile's own relative path, or bare when that is empty.
  const QByteArray prefix = profile.relative.isEmpty() ? QByteArray() : profile.relative + '/';
  for (const char* area : {"Mail", "ImapMail"}) {
    const QByteArray accounts = directory + '/' + area;
    if (!IsDirectory(accounts)) continue;
    for (const DirectoryEntry& entry : ReadDirectory(accounts)) {
      if (!entry.directory || entry.name.startsWith('.')) continue;
      // An account directory becomes a child only when HoldsFolders accepts it; hidden entries are
      // skipped.
      if (!HoldsFolders(accounts + '/' + entry.name, profile.ancestors)) continue;
      children.push_back(ChildFolder(profile, prefix + area + '/' + entry.name, entry.name));
    }
  }
  for (const AddressBookFile& book : AddressBooksOf(directory)) {
    FolderLocation child = ChildFolder(profile, prefix + book.fileName, book.fileName);
    // The book's display name and the AddressBook kind replace what ChildFolder gave.
    child.name = book.name;
    child.kind = FolderKind::AddressBook;
    children.push_back(std::move(child));
  }
}

}  // namespace feedwell::mailstore
