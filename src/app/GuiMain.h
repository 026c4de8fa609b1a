#pragma once

#include "common/Home.h"

namespace feedwell::app {

// Starts the window application on `home`: the main window, the folder picker and the
// configuration dialog, then the event loop until the main window closes.
int RunGui(int argc, char** argv, const Home& home);

}  // namespace feedwell::app
