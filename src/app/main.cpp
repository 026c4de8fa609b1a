#include <QString>
#include <cstring>

#include "app/GuiMain.h"
#include "common/Home.h"

namespace {

// The value following `option`, or null.
const char* OptionValue(int argc, char** argv, const char* option) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
  }
  return nullptr;
}

}  // namespace

// The window's executable. `feedwell` starts it with the home it resolved and the name of its own
// settings and table files (--home DIR --program-name NAME). Started by hand it resolves the home
// itself, and its files are named without the "-window" of its own name.
int main(int argc, char** argv) {
  using feedwell::Home;
  const char* homeArgument = OptionValue(argc, argv, "--home");
  const char* nameArgument = OptionValue(argc, argv, "--program-name");
  QString name = nameArgument ? QString::fromLocal8Bit(nameArgument) : Home::ProgramName();
  if (!nameArgument && name.endsWith(QLatin1String("-window"))) name.chop(7);
  const Home resolved = Home::Resolve(homeArgument ? QString::fromLocal8Bit(homeArgument) : QString());
  return feedwell::app::RunGui(argc, argv, Home(resolved.dir(), name));
}
