/*
 * Finds the local Maildir and vCard stores under a user's home and XDG folders. It first lists
 * candidate paths: fixed places, each account folder of ~/.mail, and the vCard storages named in
 * vdirsyncer's configuration. Each candidate is then checked with a walk of at most two levels and
 * 256 folders. Candidates that resolve to an already-reported folder are dropped. Mail candidates
 * come before contacts, so the output keeps that order.
 */
#include "mailstore/DetectedStores.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>

#include "mailstore/MaildirLayout.h"

namespace feedwell::mailstore {
namespace {

constexpr int kDeepest = 2;        // folders below a place that are looked at
constexpr int kMostFolders = 256;  // folders looked at per place, whatever its size
// The vdirsyncer configuration is read only up to 1 MiB; the rest of the file is ignored.
constexpr qint64 kMostConfigSize = 1 << 20;

QString EnvironmentFolder(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  // An unset or relative value falls back, as XDG base folders must be absolute.
  return QDir::isAbsolutePath(value) ? value : fallback;
}

bool HoldsVCards(const QString& path) {
  // Only files directly in `path` are looked at; one readable .vcf file is enough.
  QDirIterator files(path, {QStringLiteral("*.vcf")}, QDir::Files | QDir::Readable);
  return files.hasNext();
}

// Whether `path`, or a folder at most kDeepest below it, passes `holds`. `budget` counts the folders
// looked at.
bool HoldsBelow(const QString& path, const std::function<bool(const QString&)>& holds, int depth,
                int& budget) {
  // The budget is shared by reference through the whole walk and taken before `holds` runs, so at
  // most 256 folders per place are tested, however they are spread.
  if (--budget < 0) return false;
  if (holds(path)) return true;
  // Depth 0 is the place itself, so its children and grandchildren are also tested.
  if (depth >= kDeepest) return false;
  QDirIterator subfolders(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Readable);
  while (subfolders.hasNext() && budget > 0) {
    const QString sub = subfolders.next();
    const QString name = subfolders.fileName();
    // These are skipped because the Maildir test is made on their parent, and walking them would
    // only use up the budget.
    if (name == u"cur" || name == u"new" || name == u"tmp") continue;  // a Maildir's own parts
    if (HoldsBelow(sub, holds, depth + 1, budget)) return true;
  }
  return false;
}

bool Holds(const QString& path, StoreKind kind) {
  // A missing path, or a file, is never a store.
  if (!QFileInfo(path).isDir()) return false;
  int budget = kMostFolders;
  if (kind == StoreKind::Mail) return HoldsBelow(path, IsMaildirFolder, 0, budget);
  return HoldsBelow(path, HoldsVCards, 0, budget);
}

// A value of vdirsyncer's configuration: a JSON string ("…"), or the text as it stands.
QString ConfigValue(QString text) {
  text = text.trimmed();
  // Only a value wrapped in double quotes is unescaped, so `"~/My \"cards\""` becomes `~/My
  // "cards"`; an unquoted value is kept as written.
  if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
    text = text.mid(1, text.size() - 2);
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""))
        .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  }
  return text;
}

QString ExpandHome(const QString& path, const QString& home) {
  if (path == u"~") return home;
  // Only "~" and "~/…" are expanded; "~user/…" is left as it is and then fails the absolute-path
  // check.
  if (path.startsWith(QLatin1String("~/"))) return home + path.mid(1);
  return path;
}

struct VdirStorage {
  QString name;
  QString type;
  QString path;
  QString fileext;
};

// vdirsyncer's storages of vCard files in the filesystem, from the first configuration file found.
std::vector<DetectedStore> VdirsyncerContacts(const DetectionRoots& roots) {
  std::vector<DetectedStore> found;
  for (const QString& config : {roots.configHome + QStringLiteral("/vdirsyncer/config"),
                                roots.home + QStringLiteral("/.vdirsyncer/config")}) {
    QFile file(config);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    const QString text = QString::fromUtf8(file.read(kMostConfigSize));
    std::vector<VdirStorage> storages;
    for (const QString& raw : text.split(u'\n')) {
      const QString line = raw.trimmed();
      if (line.startsWith(u'[')) {
        // "[storage my_contacts]" gives the header "storage my_contacts" and the name
        // "my_contacts".
        const QString header = line.mid(1, line.indexOf(u']') - 1).trimmed();
        if (header.startsWith(QLatin1String("storage "))) {
          storages.push_back({header.mid(8).trimmed(), {}, {}, {}});
        } else {
          // An empty entry takes the keys that follow, and these are later dropped because the
          // entry has no name.
          storages.push_back({});  // a pair or the general section: its keys are not a storage's
        }
        continue;
      }
      const qsizetype eq = line.indexOf(u'=');
      // Lines without '=', or starting with it, and keys before the first header are skipped.
      if (storages.empty() || eq <= 0 || line.startsWith(u'#')) continue;
      const QString key = line.left(eq).trimmed();
      const QString value = ConfigValue(line.mid(eq + 1));
      VdirStorage& storage = storages.back();
      // A repeated key overwrites the earlier value.
      if (key == u"type") storage.type = value;
      if (key == u"path") storage.path = ExpandHome(value, roots.home);
      if (key == u"fileext") storage.fileext = value;
    }
    for (const VdirStorage& storage : storages) {
      // A storage counts only when it is of type filesystem, its extension is ".vcf" in any case,
      // and its path is absolute after "~" is expanded.
      if (storage.name.isEmpty() || storage.type != u"filesystem" ||
          storage.fileext.compare(QLatin1String(".vcf"), Qt::CaseInsensitive) != 0 ||
          !QDir::isAbsolutePath(storage.path))
        continue;
      found.push_back({QDir::cleanPath(storage.path), StoreKind::Contacts,
                       QStringLiteral("vdirsyncer's \"%1\" contacts").arg(storage.name)});
    }
    // Only the first configuration that opens is used; the second place is read only when the
    // first cannot be opened.
    break;
  }
  return found;
}

}  // namespace

DetectionRoots DetectionRoots::FromEnvironment() {
  const QString home = QDir::homePath();
  return {home, EnvironmentFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share")),
          EnvironmentFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config")),
          qEnvironmentVariable("MAIL")};
}

DetectionRoots DetectionRoots::ForHome(const QString& home) {
  return {home, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.config"), QString()};
}

std::vector<DetectedStore> DetectMaildirAndVCardStores(const DetectionRoots& roots) {
  std::vector<DetectedStore> candidates;
  const auto mail = [&](const QString& path, const QString& label) {
    candidates.push_back({QDir::cleanPath(path), StoreKind::Mail, label});
  };
  mail(roots.home + QStringLiteral("/Maildir"), QStringLiteral("Maildir"));
  mail(roots.home + QStringLiteral("/Mail"), QStringLiteral("Maildir"));
  // Mail sync tools keep one folder per account there.
  const QString syncFolder = roots.home + QStringLiteral("/.mail");
  // When ~/.mail is itself a Maildir folder it is one store; otherwise each subfolder, sorted by
  // name, is a candidate account.
  if (IsMaildirFolder(syncFolder)) {
    mail(syncFolder, QStringLiteral("Maildir"));
  } else {
    for (const QString& account : QDir(syncFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
      mail(syncFolder + u'/' + account, QStringLiteral("Mail sync folder"));
  }
  mail(roots.dataHome + QStringLiteral("/evolution/mail/local"), QStringLiteral("Evolution's local mail"));
  mail(roots.dataHome + QStringLiteral("/local-mail"), QStringLiteral("KMail's local mail"));

  const auto contacts = [&](const QString& path, const QString& label) {
    candidates.push_back({QDir::cleanPath(path), StoreKind::Contacts, label});
  };
  contacts(roots.home + QStringLiteral("/.contacts"), QStringLiteral("vCard contacts"));
  contacts(roots.dataHome + QStringLiteral("/contacts"), QStringLiteral("vCard contacts"));
  // These storages are checked by Holds like every other candidate.
  for (const DetectedStore& store : VdirsyncerContacts(roots)) candidates.push_back(store);

  std::vector<DetectedStore> found;
  QSet<QString> seen;
  for (DetectedStore& candidate : candidates) {
    if (!Holds(candidate.path, candidate.kind)) continue;
    // canonicalFilePath resolves symbolic links, so ~/Mail linked to ~/Maildir is reported once,
    // under the first candidate's label; a candidate that passed Holds exists, so its canonical
    // path is not empty.
    const QString canonical = QFileInfo(candidate.path).canonicalFilePath();
    if (seen.contains(canonical)) continue;
    seen.insert(canonical);
    found.push_back(std::move(candidate));
  }
  return found;
}

}  // namespace feedwell::mailstore
