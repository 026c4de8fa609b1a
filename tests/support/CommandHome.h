#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "common/Home.h"
#include "support/TempHome.h"

namespace feedwell::test {

// What a run of the feedwell executable (FEEDWELL_EXE) did. exitCode -1: it did not end within the
// time given (a hang guard).
struct RunResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs `feedwell [--home HOME] ARGS…` offscreen; an empty home passes no --home.
RunResult RunFeedwell(const QString& home, const QStringList& args, int timeoutMs = 120000);
// Runs `program ARGS…` offscreen in `env` (empty: this process's environment).
RunResult RunProgram(const QString& program, const QStringList& args, QProcessEnvironment env = {},
                     int timeoutMs = 120000, const QByteArray& input = {});

// The fixture home of tests/data/collection with the example templates, a settings file and the
// messages dated the minutes in their names before now. The settings name the inbox of the
// Maildir++ store "Mail" and the vCard folder "Contacts" by the identifiers the local store gives.
class CommandHome {
 public:
  CommandHome();

  // The settings file: the standard choices, then `extra` lines (later keys win where repeated).
  void WriteSettings(const QString& defaults,
                     const QString& contacts = QStringLiteral("FOLDERSCANID=.\n")) const;

  RunResult Run(const QString& command, const QStringList& args = {}) const {
    return RunFeedwell(home().dir(), QStringList{command} + args);
  }

  const Home& home() const { return home_.home(); }
  QString Path(const QString& relative) const { return home_.Path(relative); }
  void WriteFile(const QString& relative, const QByteArray& bytes) const { home_.WriteFile(relative, bytes); }

 private:
  TempHome home_;
};

}  // namespace feedwell::test
