#include <QDir>

#include "cli/Command.h"
#include "common/Home.h"
#include "common/HomeCreation.h"
#include "common/Text.h"

namespace feedwell::cli {

// Creates a home: Templates/ with the example templates, Data/, Data/contacts/ and Data/Exclude/.
// Existing folders are kept; an existing template is never overwritten.
int RunInit(CommandContext& context, const QStringList& args) {
  if (args.size() != 1) throw UsageError(QStringLiteral("usage: feedwell init DIR"));
  const Home home(QDir(args.first()).absolutePath());
  const QStringList templates = CreateHome(home);
  context.out << "Created the Feedwell home " << TerminalSafe(home.dir()) << "\n";
  for (const QString& name : templates) context.out << "  Templates/" << TerminalSafe(name) << "\n";
  context.out << "  Data/  Data/contacts/  Data/Exclude/\n";
  return 0;
}

}  // namespace feedwell::cli
