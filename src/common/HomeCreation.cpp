/*
 * Tells whether a home can be used, and makes a new one by copying the example templates.
 * CreateHome works in three passes: it checks every target before touching the disk, then creates
 * the folders, then copies. When a copy fails, it removes the files this call copied, so that a
 * later run does not refuse them as "already exists".
 */
#include "common/HomeCreation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/Error.h"

namespace feedwell {

HomeState StateOf(const Home& home) {
  // Ready rests on the record template alone; without it, any one of the other four entries being
  // present makes the home Damaged.
  if (QFileInfo(home.Path(QStringLiteral("Templates/msgrecord.html"))).isFile()) return HomeState::Ready;
  for (const QString& path :
       {home.TemplatesDir(), home.DataDir(), home.GetSettingsFileName(), home.GetDataFileName()}) {
    if (QFileInfo::exists(path)) return HomeState::Damaged;
  }
  return HomeState::Absent;
}

QStringList CreateHome(const Home& home) {
  const QString source = FindExampleTemplates();
  if (source.isEmpty())
    throw Error(QStringLiteral("The example templates were not found; is Feedwell installed?"));

  const QStringList templates = QDir(source).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
  for (const QString& name : templates) {
    const QString target = home.TemplatesDir() + u'/' + name;
    // Every target is checked before any folder is made, so a refusal here leaves the home exactly
    // as it was.
    if (QFileInfo::exists(target)) {
      throw Error(QStringLiteral("\"%1\" already exists; init never overwrites a file.").arg(target));
    }
  }
  // mkpath succeeds on a folder that already exists, so existing folders are kept; folders made
  // here stay when a later step fails.
  for (const QString& dir : {home.TemplatesDir(), home.DataDir(), home.ContactsDir(), home.ExcludeDir()}) {
    if (!QDir().mkpath(dir)) throw Error(QStringLiteral("Cannot create the folder \"%1\".").arg(dir));
  }
  QStringList copied;
  for (const QString& name : templates) {
    const QString target = home.TemplatesDir() + u'/' + name;
    QFile from(source + u'/' + name);
    if (!from.copy(target)) {
      // A half-made home would make the next attempt refuse ("already exists").
      for (const QString& done : copied) QFile::remove(done);
      throw Error(QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(name, target, from.errorString()));
    }
    copied << target;
    // Each copy gets owner read-write and read-only for group and others, whatever rights the
    // source file had.
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }
  // Answers the bare template names, sorted by name, not the target paths.
  return templates;
}

}  // namespace feedwell
