#pragma once

#include <memory>

#include "common/Home.h"
#include "mailstore/DetectedStores.h"

namespace feedwell::app {

class MainWindow;

// The main window on `home`, shown, with the folder picker and the configuration dialog. When the
// home does not exist yet, the first run comes first and offers to create it (or another) and to
// add mail stores, looking for them under `roots`; the window then opens the home it made or chose,
// or `home` as it is when the user cancelled.
std::unique_ptr<MainWindow> OpenMainWindow(const Home& home, const mailstore::DetectionRoots& roots);

// Starts the window application on `home`: OpenMainWindow, then the event loop until the main
// window closes.
int RunGui(int argc, char** argv, const Home& home);

}  // namespace feedwell::app
