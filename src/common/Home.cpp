/*
 * Finds Feedwell's home folder and builds every path in it by appending to the folder's absolute
 * path. Resolve picks the folder from an explicit argument, the environment, the executable's
 * folder or the per-user data folder, in that order. The settings, table and thumbnail files are
 * named after the executable's base name. FindExampleTemplates and MissingHomeMessage serve
 * `feedwell init`.
 */
#include "common/Home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace feedwell {
namespace {

QString ExecutablePath() {
  // Before a QCoreApplication exists, the path comes from the kernel's /proc/self/exe link,
  // resolved to its target.
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace

QString Home::ProgramName() {
  const QString name = QFileInfo(ExecutablePath()).completeBaseName();
  // completeBaseName drops only the last suffix ("feedwell.bin" gives "feedwell"); an empty name,
  // as when no executable path is found, falls back to "feedwell".
  return name.isEmpty() ? QStringLiteral("feedwell") : name;
}

QString Home::ExecutableDir() {
  return QFileInfo(ExecutablePath()).absolutePath();
}

Home Home::Resolve(const QString& dir) {
  if (!dir.isEmpty()) return Home(QDir(dir).absolutePath());
  const QString env = qEnvironmentVariable("FEEDWELL_HOME");
  if (!env.isEmpty()) return Home(QDir(env).absolutePath());
  const QString exeDir = ExecutableDir();
  // The executable's folder is taken only when Templates/ there is a folder, so a copy kept
  // together with its templates wins over the per-user default.
  if (QFileInfo(exeDir + QStringLiteral("/Templates")).isDir()) return Home(exeDir);
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  return Home(data + QStringLiteral("/feedwell"));
}

Home::Home(QString dir, QString programName) : dir_(std::move(dir)), programName_(std::move(programName)) {}

QString Home::Path(const QString& relative) const {
  return dir_ + u'/' + relative;
}
QString Home::GetSettingsFileName() const {
  return Path(programName_ + QStringLiteral(".ini"));
}
QString Home::GetDataFileName() const {
  return Path(programName_ + QStringLiteral(".data"));
}
QString Home::ThumbnailIndexFileName() const {
  return Path(programName_ + QStringLiteral(".thumbs"));
}

QString MissingHomeMessage(const QString& dir) {
  return QStringLiteral("The home folder \"%1\" does not exist. Create one with: feedwell init \"%1\"")
      .arg(dir);
}

QString FindExampleTemplates() {
  const QStringList candidates = {
      Home::ExecutableDir() + QStringLiteral("/../share/feedwell/templates"),
      QStringLiteral(FEEDWELL_INSTALLED_TEMPLATES),
      QStringLiteral(FEEDWELL_SOURCE_TEMPLATES),
  };
  for (const QString& candidate : candidates) {
    // msgrecord.html marks a usable template folder; the first candidate holding it wins, and the
    // answer is empty when none does.
    if (QFileInfo(candidate + QStringLiteral("/msgrecord.html")).isFile())
      return QDir(candidate).absolutePath();
  }
  return {};
}

}  // namespace feedwell
