#include "support/EnsureApplication.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

namespace feedwell::test {
namespace {

// The application keeps references to its arguments for its whole life. The program's own name
// comes first, as from main.
int argc = 1;
char** Argv() {
  static char* argv[] = {program_invocation_name, nullptr};
  return argv;
}

// Owns the application for the rest of the run and ends it when the tests are done, before the
// program's static objects go: destroyed among them, a QGuiApplication leaves its font caches
// behind, which LeakSanitizer reports once Qt Network is linked too.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  explicit ApplicationEnvironment(std::unique_ptr<QCoreApplication> app) : app_(std::move(app)) {}
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

}  // namespace

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  ::testing::AddGlobalTestEnvironment(
      new ApplicationEnvironment(std::make_unique<QCoreApplication>(argc, Argv())));
}

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::AddGlobalTestEnvironment(
      new ApplicationEnvironment(std::make_unique<QGuiApplication>(argc, Argv())));
}

}  // namespace feedwell::test
