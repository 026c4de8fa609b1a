/*
 * Dispatches the `feedwell` command line. Run answers --version and help before the
 * QGuiApplication exists, then prepares the environment so a run without a display works. It takes
 * --home and --verbose out of the arguments wherever they stand, and looks the first remaining
 * word up in a fixed command table. The chosen function gets a CommandContext with the resolved
 * home and the two streams. Exceptions map to exit codes: UsageError gives 2, Error and any other
 * std::exception give 1. HomeArgument and WantsCommandLine read the raw argv without any Qt
 * object.
 */
#include "cli/Cli.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

#include "cli/Command.h"
#include "common/Error.h"
#include "common/Home.h"
#include "common/HomeLock.h"
#include "common/Text.h"

namespace feedwell::cli {
namespace {

// The name is matched exactly against the command word; the synopsis is printed verbatim by Usage
// and may run over several lines with its own indentation.
struct CommandEntry {
  const char* name;
  CommandFunction function;
  const char* synopsis;
};

// The order here is the order of the usage listing.
const CommandEntry kCommands[] = {
    {"folders", RunFolders, "folders                     print the folder tree with identifiers"},
    {"configure", RunConfigure,
     "configure [--store PATH|URL [ACCOUNT OPTIONS]]... [--scan-folder PATH]\n"
     "            [--contacts-folder PATH] [--limit N] [--subfolders on|off]\n"
     "            [--include-unknown on|off] [--base-url URL]\n"
     "                            write the settings, as OK in the configuration dialog"},
    {"login", RunLogin,
     "login STORE                 sign in to an online account once (password into the\n"
     "                            keyring, or the OAuth2 sign-in in the web browser)"},
    {"contacts", RunContacts,
     "contacts [--verbose]         make the sender thumbnails from the contacts folder"},
    {"scan", RunScan, "scan [--verbose]             scan the mail folder, then write the page"},
    {"generate", RunGenerate, "generate                    write Data/index.html from the message table"},
    {"init", RunInit, "init DIR                    create a home folder with the example templates"},
    {"schedule", RunSchedule,
     "schedule every INTERVAL|off|status\n"
     "                            scan the home every INTERVAL (15m, 2h) with a systemd user\n"
     "                            timer, stop, or tell; without systemd, print a crontab line"},
};

const char kUsageHead[] =
    "Usage: feedwell [--home DIR] [COMMAND [ARGS]]\n"
    "Without a command, opens the main window.\n\n"
    "Commands:\n";

// The head, then each synopsis indented by two spaces on its own line, then the options block.
QString Usage() {
  QString text = QString::fromLatin1(kUsageHead);
  for (const CommandEntry& entry : kCommands)
    text += QStringLiteral("  ") + QString::fromLatin1(entry.synopsis) + u'\n';
  text += QStringLiteral(
      "\nOptions:\n"
      "  --home DIR   the home folder (else $FEEDWELL_HOME, the executable's folder when it\n"
      "               holds Templates/, or ~/.local/share/feedwell)\n"
      "  --help       show this text\n"
      "  --version    show the version\n");
  return text;
}

// Exact, case-sensitive comparison; null for an unknown word, which Run reports with exit code 2.
const CommandEntry* FindCommand(const QString& name) {
  for (const CommandEntry& entry : kCommands) {
    if (name == QLatin1String(entry.name)) return &entry;
  }
  return nullptr;
}

// The first argument that is neither --home DIR nor --verbose, or null.
const char* FirstWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0) {
      // Skips the folder after --home, so "feedwell --home /x --verbose --help" yields "--help"; a
      // trailing --home with nothing after it ends the loop.
      ++i;
    } else if (std::strcmp(argv[i], "--verbose") != 0) {
      return argv[i];
    }
  }
  return nullptr;
}

}  // namespace

// The folder after the first --home; a --home that is the last argument gives null.
const char* HomeArgument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0) return argv[i + 1];
  }
  return nullptr;
}

// True as soon as anything other than a complete "--home DIR" pair appears, so "feedwell --home
// DIR" alone is false and "feedwell --home" is true.
bool WantsCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      ++i;
      continue;
    }
    return true;  // a command, an option, or a --home without its folder (a usage error)
  }
  return false;
}

int Run(int argc, char** argv) {
  // Answered before the application object exists, which loads a platform plugin and the fonts.
  const char* first = FirstWord(argc, argv);
  // Only the first word counts: "feedwell scan --help" is not answered here but passed on to the
  // command.
  if (first && (std::strcmp(first, "--version") == 0 || std::strcmp(first, "--help") == 0 ||
                std::strcmp(first, "help") == 0)) {
    QTextStream out(stdout);
    if (std::strcmp(first, "--version") == 0) {
      out << "feedwell " << FEEDWELL_VERSION << "\n";
    } else {
      out << Usage();
    }
    return 0;
  }
  // Commands never need a display: without one, Qt's offscreen platform serves QImage and fonts.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // Set only when no platform was chosen, so a QT_QPA_PLATFORM set by the user is kept.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Without a session (a cron job, ssh, CI) Qt would warn on every run that it picks a runtime
  // folder itself; pick the same one quietly.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    // With /tmp as the temporary folder and uid 1000 this is /tmp/runtime-1000.
    const QByteArray runtime =
        QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(getuid());
    if (QDir().mkpath(QFile::decodeName(runtime))) {
      // Owner-only permissions; if mkpath fails, the variable stays unset and Qt's own choice
      // stands.
      QFile::setPermissions(QFile::decodeName(runtime),
                            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv("XDG_RUNTIME_DIR", runtime);
    }
  }
  QGuiApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);

  QStringList args = QCoreApplication::arguments().mid(1);
  QString homeDir;
  bool verbose = false;
  QStringList rest;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--home")) {
      if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
        err << "feedwell: --home needs a folder\n\n" << Usage();
        return 2;
      }
      // A later --home replaces an earlier one; an empty folder was refused just above.
      homeDir = args[++i];
    } else if (args[i] == QLatin1String("--verbose")) {
      verbose = true;
    } else {
      // --verbose is taken out even when it follows the command's own arguments; everything else
      // keeps its order.
      rest << args[i];
    }
  }
  if (rest.isEmpty() || rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("help")) {
    out << Usage();
    // No command at all is a usage error (2); an explicit help request succeeds (0).
    return rest.isEmpty() ? 2 : 0;
  }
  if (rest.first() == QLatin1String("--version")) {
    out << "feedwell " << FEEDWELL_VERSION << "\n";
    return 0;
  }
  const CommandEntry* command = FindCommand(rest.first());
  if (!command) {
    err << "feedwell: unknown command '" << rest.first() << "'\n\n" << Usage();
    return 2;
  }
  // How long to wait for another run on the same home (a timer's scan may want longer).
  bool waitGiven = false;
  // For example, FEEDWELL_LOCK_WAIT=600 waits up to ten minutes; a negative or non-numeric value
  // keeps the default wait.
  const int waitSeconds = qEnvironmentVariableIntValue("FEEDWELL_LOCK_WAIT", &waitGiven);
  if (waitGiven && waitSeconds >= 0) HomeLock::SetWaitTime(std::chrono::seconds(waitSeconds));

  // An empty homeDir, when no --home was given, leaves the choice to Home::Resolve.
  CommandContext context{Home::Resolve(homeDir), verbose, out, err};
  try {
    // Said first, so that a mistyped --home is not reported as a missing template or an empty store.
    if (command->function != RunInit && !QFileInfo(context.home.dir()).isDir()) {
      throw Error(MissingHomeMessage(context.home.dir()));
    }
    // The command gets only its own arguments, without its word.
    const int code = command->function(context, rest.mid(1));
    out.flush();
    return code;
  } catch (const UsageError& e) {
    // Standard output is flushed before the error line in every handler, so what the command
    // printed comes first.
    out.flush();
    // The UsageError text is UTF-8 from toStdString; line breaks are kept so the multi-line usage
    // stays readable.
    err << "feedwell " << command->name << ": " << TerminalSafe(QString::fromUtf8(e.what()), LineBreaks::Keep)
        << "\n";
    return 2;
  } catch (const Error& e) {
    out.flush();
    // Messages may quote mail text (a folder name, an address).
    err << "feedwell " << command->name << ": " << TerminalSafe(e.message(), LineBreaks::Keep) << "\n";
    return 1;
  } catch (const std::exception& e) {
    out.flush();
    err << "feedwell " << command->name << ": "
        << TerminalSafe(QString::fromLocal8Bit(e.what()), LineBreaks::Keep) << "\n";
    return 1;
  }
}

}  // namespace feedwell::cli
