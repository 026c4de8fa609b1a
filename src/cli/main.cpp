#include "cli/Cli.h"
#include "cli/WindowLauncher.h"

// `feedwell COMMAND` runs the command here, headless; `feedwell [--home DIR]` hands over to the
// window's executable, so that this one never loads the GUI libraries.
int main(int argc, char** argv) {
  if (feedwell::cli::WantsCommandLine(argc, argv)) return feedwell::cli::Run(argc, argv);
  return feedwell::cli::StartWindow(argc, argv);
}
