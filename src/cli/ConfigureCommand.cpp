/*
 * Turns the arguments of `configure` into an Options record, in which each value is either absent
 * or already checked, and merges them into the settings read from the file. Account options attach
 * to the most recent --store. CheckedStore then tells an online account, which CheckedAccount
 * checks without connecting, from a local folder. Folder paths are matched against a FolderTree
 * built from the new stores when any were given, otherwise from the profile's. The store list and
 * the configuration are then written in one update of the settings file.
 */
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <optional>

#include "cli/Command.h"
#include "collection/FolderTree.h"
#include "collection/StoreProfile.h"
#include "common/Error.h"
#include "common/Text.h"
#include "mailstore/imap/ImapAccount.h"
#include "page/FeedLinks.h"
#include "settings/Settings.h"

namespace feedwell::cli {
namespace {

// Appended to every UsageError raised here, so each refusal shows the full usage.
const QString kUsage = QStringLiteral(
    "usage: feedwell configure [--store PATH|URL [ACCOUNT OPTIONS]]... [--scan-folder PATH]\n"
    "                          [--contacts-folder PATH] [--limit N] [--subfolders on|off]\n"
    "                          [--include-unknown on|off] [--base-url URL]\n"
    "--store: a local folder (Maildir, vCard), or an online account imaps://USER@HOST[:PORT] (TLS) or\n"
    "imap://USER@HOST[:PORT] (STARTTLS); the stores given replace the profile's list. Options that\n"
    "follow an account's --store are that account's:\n"
    "  --password-command CMD   a shell command whose first output line is the password\n"
    "  --ca-file FILE           the certificate authority of a server with a private certificate\n"
    "  --sign-in password|oauth2\n"
    "  --oauth-provider google|microsoft|custom  --client-id ID  --client-secret SECRET\n"
    "  --authorization-url URL  --token-url URL  --scope SCOPE   (OAuth2; custom endpoints)\n"
    "Sign in once with: feedwell login USER@HOST\n"
    "--base-url: the public http(s) address of the folder that holds the page (Data/), for the feeds'\n"
    "links; an empty URL removes it.");

// One --store and the options that followed it.
struct StoreArgument {
  QString given;
  ProfileStore options;  // the account options given; location set once checked
  // The account options in the order given; only the first is named when they follow a local
  // folder.
  QStringList optionNames;
};

// Each optional is set only when its option appears, and an absent one leaves the loaded setting
// as it was; a repeated option keeps its last value.
struct Options {
  QVector<StoreArgument> stores;
  std::optional<QString> scanFolder;
  std::optional<QString> contactsFolder;
  std::optional<int> limit;
  std::optional<bool> subFolders;
  std::optional<bool> includeUnknown;
  std::optional<QString> baseUrl;  // checked; empty: none
};

// Exact lowercase only: "On" or "yes" raises a UsageError.
bool OnOff(const QString& option, const QString& value) {
  if (value == QLatin1String("on")) return true;
  if (value == QLatin1String("off")) return false;
  throw UsageError(QStringLiteral("%1 takes \"on\" or \"off\", not \"%2\"\n%3").arg(option, value, kUsage));
}

int Limit(const QString& value) {
  bool ok = false;
  const qlonglong number = value.toLongLong(&ok);
  // Digits only: the settings file and the scan must never meet anything but a whole number.
  const bool digitsOnly = !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                          [](QChar c) { return c >= u'0' && c <= u'9'; });
  // The digit check refuses what toLongLong alone would accept, such as "-5" or "+5"; "2147483648"
  // is above the int maximum and refused, while "0" is accepted.
  if (!ok || !digitsOnly || number > std::numeric_limits<int>::max())
    throw UsageError(QStringLiteral("--limit takes a whole number from 0 to %1, not \"%2\"\n%3")
                         .arg(std::numeric_limits<int>::max())
                         .arg(value, kUsage));
  return static_cast<int>(number);
}

// CheckedBaseUrl's Error becomes a usage error with the usage text; an empty value passes as "no
// base URL".
QString BaseUrl(const QString& value) {
  try {
    return CheckedBaseUrl(value);
  } catch (const Error& e) {
    throw UsageError(QStringLiteral("--base-url: %1\n%2").arg(e.message(), kUsage));
  }
}

// The profile field an account option sets, or none.
QString ProfileStore::*AccountOptionField(const QString& option) {
  // A pointer-to-member table: the returned pointer lets Parse set any of these nine string fields
  // with one assignment.
  static const std::pair<const char*, QString ProfileStore::*> kFields[] = {
      {"--password-command", &ProfileStore::passwordCommand},
      {"--ca-file", &ProfileStore::caFile},
      {"--sign-in", &ProfileStore::signIn},
      {"--oauth-provider", &ProfileStore::oauthProvider},
      {"--client-id", &ProfileStore::oauthClientId},
      {"--client-secret", &ProfileStore::oauthClientSecret},
      {"--authorization-url", &ProfileStore::oauthAuthorizationUrl},
      {"--token-url", &ProfileStore::oauthTokenUrl},
      {"--scope", &ProfileStore::oauthScope},
  };
  for (const auto& [name, field] : kFields) {
    if (option == QLatin1String(name)) return field;
  }
  // Null for every other option, which Parse then tries against the general options.
  return nullptr;
}

Options Parse(const QStringList& args) {
  Options options;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString option = args[i];
    std::optional<QString> inlineValue;
    // "--limit=5" splits into the option "--limit" and the inline value "5"; "--base-url=" gives
    // an empty inline value, which removes the base URL. Only an option is split, never a value
    // taken from the next argument.
    if (const qsizetype eq = option.indexOf(u'='); option.startsWith(QLatin1String("--")) && eq > 0) {
      inlineValue = option.mid(eq + 1);
      option.truncate(eq);
    }
    // Takes the next argument by advancing i, so the loop does not read it again as an option; a
    // missing value at the end raises a UsageError.
    const auto value = [&]() -> QString {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(QStringLiteral("%1 needs a value\n%2").arg(option, kUsage));
      return args[++i];
    };
    if (option == QLatin1String("--store")) {
      // Stores are kept in the order given, which becomes the order of the profile's list.
      options.stores.append({value(), {}, {}});
    } else if (QString ProfileStore::*field = AccountOptionField(option)) {
      // An account option before any --store is refused here; one after a local folder passes here
      // and is refused in CheckedStore.
      if (options.stores.isEmpty())
        throw UsageError(
            QStringLiteral("%1 must follow the --store of an online account\n%2").arg(option, kUsage));
      // A repeated account option on the same store overwrites the field, and its name is recorded
      // again.
      options.stores.last().options.*field = value();
      options.stores.last().optionNames.append(option);
    } else if (option == QLatin1String("--scan-folder")) {
      options.scanFolder = value();
    } else if (option == QLatin1String("--contacts-folder")) {
      options.contactsFolder = value();
    } else if (option == QLatin1String("--limit")) {
      options.limit = Limit(value());
    } else if (option == QLatin1String("--subfolders")) {
      options.subFolders = OnOff(option, value());
    } else if (option == QLatin1String("--include-unknown")) {
      options.includeUnknown = OnOff(option, value());
    } else if (option == QLatin1String("--base-url")) {
      // Checked while parsing, so a bad URL stops the command before any store is opened.
      options.baseUrl = BaseUrl(value());
    } else {
      throw UsageError(QStringLiteral("unknown option \"%1\"\n%2").arg(option, kUsage));
    }
  }
  return options;
}

// An online account as the profile keeps it: its address in canonical form, a CA file as an
// absolute path that exists, a known sign-in method. Nothing here connects.
ProfileStore CheckedAccount(const StoreArgument& argument) {
  // Starts from the account options given, then sets the location to the canonical address from
  // ParseImapAccount.
  ProfileStore store = argument.options;
  try {
    store.location = mailstore::imap::ParseImapAccount(argument.given).url;
  } catch (const Error& e) {
    throw UsageError(QStringLiteral("--store: %1\n%2").arg(e.message(), kUsage));
  }
  // A relative CA path is resolved against the current working directory and stored as an absolute
  // path.
  if (!store.caFile.isEmpty()) {
    const QFileInfo ca(store.caFile);
    if (!ca.isFile() || !ca.isReadable())
      throw Error(
          QStringLiteral("The CA file \"%1\" does not exist or cannot be read.").arg(ca.absoluteFilePath()));
    store.caFile = ca.absoluteFilePath();
  }
  // An empty sign-in is kept empty; the summary in RunConfigure treats anything but "oauth2" as a
  // password sign-in.
  if (!store.signIn.isEmpty() && store.signIn != u"password" && store.signIn != u"oauth2")
    throw UsageError(QStringLiteral("--sign-in takes \"password\" or \"oauth2\", not \"%1\"\n%2")
                         .arg(store.signIn, kUsage));
  return store;
}

ProfileStore CheckedStore(const Home& home, const StoreArgument& argument) {
  // The given text alone decides between an online account and a local folder.
  if (mailstore::imap::IsImapUrl(argument.given)) return CheckedAccount(argument);
  if (!argument.optionNames.isEmpty()) {
    throw UsageError(QStringLiteral("%1 belongs to an online account, and \"%2\" is a folder\n%3")
                         .arg(argument.optionNames.first(), argument.given, kUsage));
  }
  // CheckedStoreRoot checks the folder against the home and supplies the store identifier the
  // profile keeps.
  return ProfileStore::At(CheckedStoreRoot(home, argument.given).storeId);
}

struct ChosenFolder {
  QString name;
  QString entryId;
  QString storeId;
};

// Only an exact path match counts; with no match, the error lists up to five closest paths, or
// says the store has no folders.
ChosenFolder Resolve(const FolderTree& tree, const QString& wanted, const QString& option, QTextStream& err) {
  const QVector<FolderTree::Path> paths = tree.Paths();
  QVector<FolderTree::Path> matches;
  for (const FolderTree::Path& p : paths) {
    if (p.path == wanted) matches.append(p);
  }
  if (matches.isEmpty()) {
    QString message = QStringLiteral("%1: no folder \"%2\" in the mail store.").arg(option, wanted);
    const QStringList closest = ClosestFolderPaths(paths, wanted, 5);
    if (closest.isEmpty()) {
      message += QStringLiteral(" The store lists no folders at all.");
    } else {
      message += QStringLiteral(" Closest folders:");
      for (const QString& path : closest) message += QStringLiteral("\n  ") + path;
    }
    throw Error(message);
  }
  // With several matches, the first in the order of Paths wins and a warning names the count and
  // the chosen store; this is no failure.
  const FolderTree::Path& chosen = matches.first();
  if (matches.size() > 1) {
    err << option << ": \"" << TerminalSafe(wanted) << "\" names " << matches.size()
        << " folders; taking the one in store \"" << TerminalSafe(tree.StoreIdOf(chosen.entry)) << "\"\n";
  }
  return {chosen.name, tree.EntryIdOf(chosen.entry), tree.StoreIdOf(chosen.entry)};
}

}  // namespace

// Writes the settings as OK in the configuration dialog does: the current settings are read first,
// so that what no option names stays as it is. Folder paths are resolved before anything is
// written, so a wrong path changes nothing.
int RunConfigure(CommandContext& context, const QStringList& args) {
  // --help anywhere in the arguments prints the usage and writes nothing.
  if (args.contains(QLatin1String("--help"))) {
    context.out << kUsage << "\n";
    return 0;
  }
  const Options options = Parse(args);
  const QString settingsPath = context.home.GetSettingsFileName();

  Configuration config;
  // Loaded first, so every setting that no option names keeps its value.
  LoadSettings(settingsPath, config, nullptr);

  QVector<ProfileStore> stores;
  // Every store is checked before any is opened or written; the first bad one throws and nothing
  // changes.
  for (const StoreArgument& argument : options.stores) stores.append(CheckedStore(context.home, argument));

  // A store is opened only when a folder path must be resolved.
  if (options.scanFolder || options.contactsFolder) {
    // When --store was given, the folders are looked up in the new stores, so a chosen folder
    // belongs to the list about to be written.
    std::unique_ptr<mailstore::Application> store =
        stores.isEmpty() ? OpenProfileStore(context.home) : OpenStores(context.home, stores);
    FolderTree tree;
    try {
      tree.Build(*store);
    } catch (const Error& e) {
      // The reason from the store is kept, prefixed with what failed.
      throw Error(QStringLiteral("The folders of the mail store cannot be read: %1").arg(e.message()));
    }
    if (options.scanFolder) {
      const ChosenFolder folder =
          Resolve(tree, *options.scanFolder, QStringLiteral("--scan-folder"), context.err);
      config.FolderToScanEntryID = folder.entryId;
      config.FolderToScanStoreID = folder.storeId;
      config.FolderName = folder.name;
    }
    if (options.contactsFolder) {
      const ChosenFolder folder =
          Resolve(tree, *options.contactsFolder, QStringLiteral("--contacts-folder"), context.err);
      config.ContactsFolderToScanEntryID = folder.entryId;
      config.ContactsFolderToScanStoreID = folder.storeId;
      config.ContactsFolderName = folder.name;
    }
  }
  // Applied to the loaded configuration only for the options that were given.
  if (options.limit) config.MessageLimit = *options.limit;
  if (options.subFolders) config.ScanSubFolders = *options.subFolders;
  if (options.includeUnknown) config.IncludeUnknown = *options.includeUnknown;
  if (options.baseUrl) config.BaseUrl = *options.baseUrl;

  // The store list and the settings in one save, so that a failure leaves the file as it was.
  UpdateSettingsFile(settingsPath, [&](SettingsFile& file) {
    // Without --store, the stored list is left as it was.
    if (!stores.isEmpty()) file.WriteStores(stores);
    file.WriteConfiguration(config, nullptr);
  });

  QTextStream& out = context.out;
  out << "Settings written to " << TerminalSafe(settingsPath) << "\n";
  for (qsizetype i = 0; i < stores.size(); ++i) {
    // Stores are numbered from 1 in the summary.
    out << "  Store" << i + 1 << ":        " << TerminalSafe(stores[i].location);
    if (IsOnlineAccount(stores[i])) {
      const bool oauth = stores[i].signIn == u"oauth2";
      // The method named follows the same order as the check: OAuth2 first, then a password
      // command, else the keyring.
      out << "  ("
          << (oauth                                 ? "OAuth2 sign-in"
              : stores[i].passwordCommand.isEmpty() ? "password from the keyring"
                                                    : "password command")
          << ")";
    }
    out << "\n";
  }
  // The summary shows the values now in the configuration, including those no option changed.
  out << "  Scan folder:   " << TerminalSafe(config.FolderName) << "  ("
      << TerminalSafe(config.FolderToScanEntryID) << " in " << TerminalSafe(config.FolderToScanStoreID)
      << ")\n";
  out << "  Contacts:      " << TerminalSafe(config.ContactsFolderName) << "  ("
      << TerminalSafe(config.ContactsFolderToScanEntryID) << " in "
      << TerminalSafe(config.ContactsFolderToScanStoreID) << ")\n";
  out << "  Limit:         " << config.MessageLimit << "\n";
  out << "  Subfolders:    " << (config.ScanSubFolders ? "on" : "off") << "\n";
  out << "  Include unknown senders: " << (config.IncludeUnknown ? "on" : "off") << "\n";
  out << "  Base URL:      "
      << (config.BaseUrl.isEmpty() ? QStringLiteral("(none: the feeds link relative to their own place)")
                                   : config.BaseUrl)
      << "\n";
  if (options.contactsFolder) out << "Run \"feedwell contacts\" to make the sender thumbnails.\n";
  // A login hint for each online account without a password command, including OAuth2 accounts.
  for (const ProfileStore& store : stores) {
    if (IsOnlineAccount(store) && store.passwordCommand.isEmpty())
      out << "Sign in once with: feedwell login " << TerminalSafe(AccountOf(store).StoreName()) << "\n";
  }
  return 0;
}

}  // namespace feedwell::cli
