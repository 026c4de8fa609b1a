/*
 * Hands a bare `feedwell [--home DIR]` over to the window executable. The home is resolved here,
 * and the first candidate that is a regular file replaces this process, getting the home and the
 * program name as arguments. Candidates that are absent are skipped; one that is found but fails
 * to start ends the search with an error.
 */
#include "cli/WindowLauncher.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/Cli.h"
#include "common/Home.h"

namespace feedwell::cli {

QStringList WindowExecutableCandidates() {
  return {Home::ExecutableDir() + QStringLiteral("/feedwell-window"),
          QStringLiteral(FEEDWELL_INSTALLED_WINDOW)};
}

QStringList WindowArguments(const QString& homeDir, const QString& programName) {
  return {QStringLiteral("--home"), homeDir, QStringLiteral("--program-name"), programName};
}

int StartWindow(int argc, char** argv) {
  const char* homeArgument = HomeArgument(argc, argv);
  const Home home = Home::Resolve(homeArgument ? QString::fromLocal8Bit(homeArgument) : QString());
  const QStringList candidates = WindowExecutableCandidates();
  for (const QString& candidate : candidates) {
    if (!QFileInfo(candidate).isFile()) continue;
    // encodeName gives the file-system bytes that execv expects.
    const QByteArray path = QFile::encodeName(candidate);
    // argv[0] stays this program's, so the window's class and name match its desktop entry.
    std::vector<QByteArray> words{QByteArray(argv[0])};
    for (const QString& word : WindowArguments(home.dir(), Home::ProgramName()))
      words.push_back(QFile::encodeName(word));
    std::vector<char*> pointers;
    // The pointers point into words, which stays alive until execv; the array ends with the null
    // entry that execv requires.
    for (QByteArray& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    // On success execv does not return; reaching the next line means it failed, and errno holds
    // the reason.
    execv(path.constData(), pointers.data());
    std::fprintf(stderr, "feedwell: cannot start the main window %s: %s\n", path.constData(),
                 std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr,
               "feedwell: the main window is not installed (looked for %s); run a command instead, see "
               "'feedwell --help'.\n",
               QFile::encodeName(candidates.join(QStringLiteral(" and "))).constData());
  return 1;
}

}  // namespace feedwell::cli
