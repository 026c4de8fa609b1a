/*
 * Signs in once to an online account of the profile, choosing between two paths by its sign-in
 * setting. On the password path, the password is read from the terminal or standard input, checked
 * with the server, and then kept in the keyring. On the OAuth2 path, the browser sign-in runs.
 * NoEcho hides the typed password for the length of one read.
 */
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/Command.h"
#include "collection/AccountCheck.h"
#include "collection/StoreProfile.h"
#include "common/Error.h"
#include "common/Text.h"
#include "mailstore/imap/Passwords.h"
#include "mailstore/oauth/Login.h"

namespace feedwell::cli {
namespace {

// Also the text of the UsageError for a wrong number of arguments.
const QString kUsage = QStringLiteral(
    "usage: feedwell login STORE\n"
    "Signs in to an online account of the profile (STORE: its USER@HOST or its address). With a\n"
    "password, asks for it, checks it with the server and keeps it in the desktop keyring; with\n"
    "OAuth2 (configure --sign-in oauth2), opens the provider's sign-in page in the web browser.");

// Turns the terminal's echo off for as long as it lives, and back on however the read ends.
class NoEcho {
 public:
  // When standard input is not a terminal, tcgetattr fails and nothing is changed; active_ tells
  // the destructor whether there is anything to restore.
  NoEcho() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// The password from the terminal without echo, or the first line of standard input when it is
// not a terminal (a script).
QString ReadPassword(const QString& storeName, QTextStream& err) {
  // The prompt goes to the error stream, and only for a terminal, so standard output stays clean
  // for scripts.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal) {
    err << "Password for " << TerminalSafe(storeName) << ": ";
    err.flush();
  }
  std::string line;
  {
    // The scope ends right after the read, so echo is back before the newline is written.
    const NoEcho quiet;
    std::getline(std::cin, line);
  }
  if (terminal) {
    err << "\n";
    err.flush();
  }
  QString password = QString::fromLocal8Bit(line);
  // Drops the carriage return of a line ended by CR LF.
  if (password.endsWith(u'\r')) password.chop(1);
  // Empty input or end of file stops the command before the server or the keyring is touched.
  if (password.isEmpty()) throw Error(QStringLiteral("No password was given; nothing was changed."));
  return password;
}

int LogInWithPassword(CommandContext& context, const ProfileStore& entry) {
  const mailstore::imap::ImapAccount account = AccountOf(entry);
  if (!entry.passwordCommand.isEmpty()) {
    context.err << "Note: " << TerminalSafe(account.StoreName())
                << " has a password command, which comes before the keyring; the password kept now is used "
                   "only once the command is removed.\n";
  }
  const QString password = ReadPassword(account.StoreName(), context.err);
  // The keyring is written only after the folder count with this password returns, so the password
  // is checked with the server first.
  const int folders = CountAccountFolders(context.home, entry, password);
  mailstore::imap::WriteKeyringPassword(account, password);
  context.out << "Signed in to " << TerminalSafe(account.StoreName()) << " (" << folders
              << " folders); the password is kept in the desktop keyring.\n";
  return 0;
}

int LogInWithBrowser(CommandContext& context, const QVector<ProfileStore>& stores,
                     const ProfileStore& entry) {
  const mailstore::imap::ImapAccount account = AccountOf(entry);
  mailstore::oauth::BrowserSignInOptions browser;
  // Printed and flushed so the address is visible while the sign-in waits.
  browser.showUrl = [&context](const QUrl& url) {
    context.out << "Sign in in the web browser. If none opens, open this address:\n  "
                << url.toString(QUrl::FullyEncoded) << "\n";
    context.out.flush();
  };
  const mailstore::oauth::KeptToken kept =
      mailstore::oauth::LogIn(account, OAuthOptionsOf(context.home, stores), browser);
  // When the keyring did not answer, the sign-in was kept in a file instead, and the message says
  // where and why.
  if (kept.inKeyring) {
    context.out << "Signed in to " << TerminalSafe(account.StoreName())
                << "; the sign-in is kept in the desktop keyring.\n";
  } else {
    context.out << "Signed in to " << TerminalSafe(account.StoreName())
                << "; the desktop keyring did not answer (" << TerminalSafe(kept.keyringProblem)
                << "), so the sign-in is kept in " << TerminalSafe(kept.file) << ", readable by you alone.\n";
  }
  // Counted without a password, through the sign-in just kept.
  const int folders = CountAccountFolders(context.home, entry);
  context.out << "The account has " << folders << " folders.\n";
  return 0;
}

}  // namespace

// `feedwell login STORE`: the one step that needs a person, so that later runs (a timer's scan)
// sign in on their own.
int RunLogin(CommandContext& context, const QStringList& args) {
  if (args.contains(QLatin1String("--help"))) {
    context.out << kUsage << "\n";
    return 0;
  }
  if (args.size() != 1) throw UsageError(kUsage);
  const QVector<ProfileStore> stores = ProfileStores(context.home);
  // Finds the account by its USER@HOST or its address among the profile's stores.
  const ProfileStore entry = FindOnlineAccount(stores, args.first());
  // Any other sign-in value, including an empty one, takes the password path.
  if (entry.signIn == u"oauth2") return LogInWithBrowser(context, stores, entry);
  return LogInWithPassword(context, entry);
}

}  // namespace feedwell::cli
