#pragma once

#include <QString>
#include <QStringList>

namespace feedwell::cli {

// Where the window's executable may be, in the order tried: `feedwell-window` beside this
// executable (a build tree, or an unpacked folder), then the installed one.
QStringList WindowExecutableCandidates();

// The arguments the window gets from `feedwell [--home DIR]`: the home resolved here, by this
// executable's rules (its folder, its name), and the name that its settings and table files carry,
// so that the window works on exactly the files the commands of this executable use.
QStringList WindowArguments(const QString& homeDir, const QString& programName);

// Replaces this process with the window on the home the arguments name. Returns only when there
// is no window to start (exit code 1, the places looked at on standard error) or it cannot be
// started (1, with the reason).
int StartWindow(int argc, char** argv);

}  // namespace feedwell::cli
