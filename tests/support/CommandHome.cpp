/*
 * Lets tests run the built feedwell program as its own process against a prepared home.
 * RunFeedwell adds --home and hands over to RunProgram, which starts the process on the offscreen
 * platform, feeds optional input, waits with a timeout and collects the exit code and the UTF-8
 * output. CommandHome copies the fixture home from the test data into a temporary home, back-dates
 * files by the minutes written in their names, completes the Maildir folders and writes a default
 * settings file.
 */
#include "support/CommandHome.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "common/TextFile.h"

namespace feedwell::test {

RunResult RunFeedwell(const QString& home, const QStringList& args, int timeoutMs) {
  const QStringList homeArgs = home.isEmpty() ? QStringList() : QStringList{QStringLiteral("--home"), home};
  // The executable is named by the FEEDWELL_EXE environment variable. The empty environment makes
  // RunProgram use this process's one.
  return RunProgram(qEnvironmentVariable("FEEDWELL_EXE"), homeArgs + args, {}, timeoutMs);
}

RunResult RunProgram(const QString& program, const QStringList& args, QProcessEnvironment env, int timeoutMs,
                     const QByteArray& input) {
  QProcess process;
  if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(env);
  process.start(program, args);
  if (!input.isEmpty()) process.write(input);
  // Closed even when there is no input, so a program that reads standard input sees end of file
  // instead of waiting until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    // After a hang the default result is returned, whose exit code is -1.
    return {};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

CommandHome::CommandHome() {
  const QString source = QStringLiteral(FEEDWELL_TEST_DATA "/collection/home");
  QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  // A path part such as "-m15:" sets that file's modification time 15 minutes before now.
  const QRegularExpression minutes(QStringLiteral("-m(\\d+):"));
  while (it.hasNext()) {
    const QString from = it.next();
    const QString relative = QDir(source).relativeFilePath(from);
    QFile file(from);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << from.toStdString();
    home_.WriteFile(relative, file.readAll());
    const QRegularExpressionMatch age = minutes.match(relative);
    if (age.hasMatch()) {
      QFile copy(home_.Path(relative));
      EXPECT_TRUE(copy.open(QIODevice::ReadWrite));
      copy.setFileTime(QDateTime::currentDateTime().addSecs(-60 * age.captured(1).toInt()),
                       QFileDevice::FileModificationTime);
    }
    if (relative.contains(QLatin1String("/cur/"))) {
      // section(…, 0, -3) drops the last two parts, cur and the file name. For example "a/b/cur/x"
      // gives "a/b", whose new and tmp are then made so the folder is a complete Maildir.
      const QString folder = home_.Path(relative.section(u'/', 0, -3));
      QDir().mkpath(folder + QStringLiteral("/new"));
      QDir().mkpath(folder + QStringLiteral("/tmp"));
    }
  }
  WriteSettings(QString());
}

void CommandHome::WriteSettings(const QString& defaults, const QString& contacts) const {
  // FOLDERSCANID=. is added to the defaults only when the caller's lines name none, so the key
  // does not appear twice.
  const QString text =
      QStringLiteral(
          "[PROFILE]\nStore1=Mail\nStore2=Contacts\n"
          "[DEFAULTS]\nSTOREID=Mail\nFOLDERNAME=Mail\n") +
      (defaults.contains(QLatin1String("FOLDERSCANID=")) ? QString() : QStringLiteral("FOLDERSCANID=.\n")) +
      defaults + QStringLiteral("[CONTACTS]\nSTOREID=Contacts\nFOLDERNAME=Contacts\n") + contacts;
  WriteTextFile(home().GetSettingsFileName(), text);
}

}  // namespace feedwell::test
