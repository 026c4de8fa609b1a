// The command-line executable: what it links, and how `feedwell` without a command hands over to
// the window's executable.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "cli/WindowLauncher.h"
#include "support/CommandHome.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using test::RunProgram;
using test::RunResult;

// The shared libraries `feedwell` names in its dynamic section, and all it loads through them.
TEST(CommandLineExecutable, LinksNeitherWidgetsNorWebEngine) {
  // FEEDWELL_EXE must name the built command-line executable. Without it the test stops here
  // rather than running readelf and ldd on an empty path.
  const QString exe = qEnvironmentVariable("FEEDWELL_EXE");
  ASSERT_FALSE(exe.isEmpty());
  const RunResult dynamic = RunProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), exe});
  ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err.toStdString();
  QStringList needed;
  // readelf -d prints each direct dependency as "(NEEDED) Shared library: [name]". The capture
  // takes the name between the brackets, so `needed` holds only the libraries the executable
  // itself names.
  static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
  for (auto it = entry.globalMatch(dynamic.out); it.hasNext();) needed << it.next().captured(1);
  // Core and Gui must appear. That proves the expression really matched entries, so an empty list
  // cannot slip through the checks below.
  EXPECT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6"))) << needed.join(u' ').toStdString();
  EXPECT_TRUE(needed.contains(QStringLiteral("libQt6Gui.so.6"))) << needed.join(u' ').toStdString();

  // ldd resolves the whole load graph, so a module pulled in through another library is caught
  // too. The NEEDED list alone would miss it.
  const RunResult loaded = RunProgram(QStringLiteral("ldd"), {exe});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
  // Both texts are searched by substring, so any library whose name contains one of these words
  // fails the test, whatever its version suffix.
  for (const QString& text : {needed.join(u'\n'), loaded.out}) {
    EXPECT_FALSE(text.contains(QStringLiteral("Widgets"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("WebEngine"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Qt6Quick"))) << text.toStdString();
  }
}

// A copy of `feedwell` under `name` in a folder of its own, with a stand-in window executable beside
// it that writes the arguments it got, one a line, to `args.txt`.
class LauncherFolder {
 public:
  // Each copy gets its own temporary folder, and the file name is chosen per case so that the
  // program name the copy reports can be compared. Owner read, write and execute are set so the
  // copy can run from there.
  explicit LauncherFolder(const QString& name, bool withWindow = true) {
    exe_ = dir_.filePath(name);
    EXPECT_TRUE(QFile::copy(qEnvironmentVariable("FEEDWELL_EXE"), exe_));
    QFile::setPermissions(exe_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With `withWindow` false, no feedwell-window sits beside the copy, so the launcher has
    // nothing to start from its own folder.
    if (!withWindow) return;
    QFile window(dir_.filePath(QStringLiteral("feedwell-window")));
    EXPECT_TRUE(window.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line into args.txt beside itself. It finds that
    // folder through dirname "$0", whatever the working directory is.
    window.write(
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    window.close();
    window.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QString& exe() const { return exe_; }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // A missing args.txt gives one readable line instead of an empty list, so a failed comparison
  // says the window never ran. SkipEmptyParts drops blank lines, so an empty argument would not
  // show.
  QStringList WindowArgs() const {
    QFile file(dir_.filePath(QStringLiteral("args.txt")));
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("(the window was not started)")};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

 private:
  QTemporaryDir dir_;
  QString exe_;
};

TEST(CommandLineExecutable, WithoutACommandStartsTheWindowOnTheHomeItResolves) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  test::TempHome given(false);
  struct Case {
    const char* what;
    QString name;          // the copy's file name
    QStringList args;      // given to the copy
    QString envHome;       // $FEEDWELL_HOME, or none
    bool templatesBeside;  // a Templates/ folder beside the copy: the copy's folder is the home
    QString expectedHome;  // empty: the copy's folder
    QString expectedName;
  };
  const Case cases[] = {
      {"--home",
       QStringLiteral("feedwell"),
       {QStringLiteral("--home"), given.home().dir()},
       {},
       false,
       given.home().dir(),
       QStringLiteral("feedwell")},
      {"a relative --home",
       QStringLiteral("feedwell"),
       {QStringLiteral("--home"), QStringLiteral("rel")},
       {},
       false,
       QDir::currentPath() + QStringLiteral("/rel"),
       QStringLiteral("feedwell")},
      {"$FEEDWELL_HOME",
       QStringLiteral("feedwell"),
       {},
       given.home().dir(),
       false,
       given.home().dir(),
       QStringLiteral("feedwell")},
      {"the executable's folder", QStringLiteral("feedwell"), {}, {}, true, {}, QStringLiteral("feedwell")},
      {"a copy under another name", QStringLiteral("mailfeed"), {}, {}, true, {}, QStringLiteral("mailfeed")},
  };
  for (const Case& c : cases) {
    LauncherFolder folder(c.name);
    if (c.templatesBeside) QDir().mkpath(folder.Path(QStringLiteral("Templates")));
    // The child starts from this process's environment minus any inherited FEEDWELL_HOME, so only
    // the case's own setting can choose the home. XDG_DATA_HOME is pinned to the user's
    // ~/.local/share.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FEEDWELL_HOME"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir::homePath() + QStringLiteral("/.local/share"));
    if (!c.envHome.isEmpty()) env.insert(QStringLiteral("FEEDWELL_HOME"), c.envHome);
    const RunResult run = RunProgram(folder.exe(), c.args, env);
    EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err.toStdString();
    // An empty expectedHome stands for the copy's absolute folder. That is the home taken when a
    // Templates folder sits beside the executable.
    const QString home = c.expectedHome.isEmpty() ? QFileInfo(folder.exe()).absolutePath() : c.expectedHome;
    // The expected arguments come from the same builder the launcher uses. The check after the
    // loop then fixes that builder's exact output as "--home", the home, "--program-name", the
    // name.
    EXPECT_EQ(folder.WindowArgs(), cli::WindowArguments(home, c.expectedName)) << c.what;
  }
  EXPECT_EQ(cli::WindowArguments(QStringLiteral("/h"), QStringLiteral("feedwell")),
            (QStringList{QStringLiteral("--home"), QStringLiteral("/h"), QStringLiteral("--program-name"),
                         QStringLiteral("feedwell")}));
}

TEST(CommandLineExecutable, WithoutAWindowToStartSaysWhereItLooked) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  // Only the last candidate is checked for an installed window; if one exists there, the launcher
  // could start it and the failure this test expects would not happen.
  const QStringList candidates = cli::WindowExecutableCandidates();
  if (QFileInfo::exists(candidates.last()))
    GTEST_SKIP() << "a window is installed at " << candidates.last().toStdString();
  test::TempHome home(false);
  LauncherFolder folder(QStringLiteral("feedwell"), false);
  const RunResult run = RunProgram(folder.exe(), {QStringLiteral("--home"), home.home().dir()});
  // With no window beside the copy, the run exits with 1 and names the feedwell-window path it
  // tried next to the copy.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("the main window is not installed"))) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(folder.Path(QStringLiteral("feedwell-window")))) << run.err.toStdString();

  // A command never looks for the window.
  const RunResult version =
      RunProgram(folder.exe(), {QStringLiteral("--home"), home.home().dir(), QStringLiteral("--version")});
  // The same folder without a window still answers --version with exit code 0 and output starting
  // with the program name.
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.startsWith(QStringLiteral("feedwell "))) << version.out.toStdString();
}

}  // namespace
}  // namespace feedwell
