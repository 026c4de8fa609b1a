#include "support/EnsureApplication.h"

#include <errno.h>

#include <QCoreApplication>
#include <QGuiApplication>

namespace feedwell::test {
namespace {

// The application keeps references to its arguments for its whole life. The program's own name
// comes first, as from main.
int argc = 1;
char** Argv() {
  static char* argv[] = {program_invocation_name, nullptr};
  return argv;
}

}  // namespace

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static QCoreApplication app(argc, Argv());
}

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, Argv());
}

}  // namespace feedwell::test
