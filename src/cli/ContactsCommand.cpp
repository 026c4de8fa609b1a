/*
 * Makes the sender thumbnails for `feedwell contacts`: a session is started and the settings
 * loaded, the profile's mail store is opened, and CreateContactsThumb writes the thumbnails while
 * a TerminalHost reports progress. FinishProgress ends that progress before the summary line.
 */
#include <QDir>

#include "cli/Command.h"
#include "cli/TerminalHost.h"
#include "collection/ContactThumbs.h"
#include "collection/Startup.h"
#include "collection/StoreProfile.h"
#include "common/Error.h"
#include "common/Text.h"
#include "settings/Settings.h"

namespace feedwell::cli {

// The contacts run without a window: the thumbnails of the contacts folder in the settings file.
int RunContacts(CommandContext& context, const QStringList& args) {
  // --verbose was already taken out by Run, so any argument left here is a usage error.
  if (!args.isEmpty()) throw UsageError(QStringLiteral("usage: feedwell contacts [--verbose]"));
  Session session(context.home);
  StartSession(session);
  LoadSettings(session.home.GetSettingsFileName(), session.config, nullptr);
  // Checked before the store is opened, so without a contacts folder nothing is opened.
  if (session.config.ContactsFolderToScanEntryID.isEmpty()) {
    throw Error(QStringLiteral("Select a contacts folder first: feedwell configure --contacts-folder PATH"));
  }
  const std::unique_ptr<mailstore::Application> store = OpenProfileStore(session.home);
  TerminalHost host(session, context.out, context.verbose);
  CreateContactsThumb(session, host, *store);
  host.FinishProgress();
  context.out << "Thumbnails: " << TerminalSafe(QDir::toNativeSeparators(session.home.ContactsDir())) << "\n";
  return 0;
}

}  // namespace feedwell::cli
