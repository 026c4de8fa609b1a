#include "cli/Command.h"
#include "cli/TerminalHost.h"
#include "collection/FeedIds.h"
#include "collection/SenderFilter.h"
#include "collection/Session.h"
#include "collection/Startup.h"
#include "common/Error.h"
#include "common/Text.h"
#include "page/Feeds.h"
#include "page/PageGenerator.h"
#include "settings/Settings.h"

namespace feedwell::cli {
namespace {

// Feeds without a base URL serve readers on this machine only; the command line says so once per
// home, and then never again, so that scripts that run it often are not told every time.
void HintAtBaseUrlOnce(const Session& session, QTextStream& out) {
  const QString settingsPath = session.home.GetSettingsFileName();
  if (!session.config.BaseUrl.isEmpty() || SettingsFile(settingsPath).ReadBaseUrlHintGiven()) return;
  // Remembering that the hint was given is a courtesy: the page and the feeds are written, so a
  // settings file that cannot be written now only means the hint comes again next time.
  try {
    UpdateSettingsFile(settingsPath, [](SettingsFile& file) { file.WriteBaseUrlHintGiven(); });
  } catch (const Error&) {
  }
  out << "Note: the feeds link to the page and the pictures relative to their own place, which serves "
         "feed readers on this machine. For readers on other machines, give the page's public address: "
         "feedwell configure --base-url URL\n";
}

}  // namespace

// `feedwell generate`: starts a session as the main window does (record template, table file,
// settings) and writes the page and the feeds from the table's rows, newest first.
int RunGenerate(CommandContext& context, const QStringList& args) {
  if (!args.isEmpty()) throw UsageError(QStringLiteral("usage: feedwell generate"));
  Session session(context.home);
  StartSession(session);
  LoadSettings(session.home.GetSettingsFileName(), session.config, nullptr);
  {
    TerminalHost host(session, context.out, context.verbose);
    GeneratePage(session.home, session.recordTemplate, host, ThumbnailNamesOf(session.home),
                 FeedOptionsOf(session.config, session.home));
  }
  context.out << "Wrote " << TerminalSafe(session.home.PagePath()) << "\n";
  context.out << "Wrote " << TerminalSafe(AtomFeedPath(session.home)) << "\n";
  context.out << "Wrote " << TerminalSafe(JsonFeedPath(session.home)) << "\n";
  HintAtBaseUrlOnce(session, context.out);
  context.out.flush();
  return 0;
}

}  // namespace feedwell::cli
