/*
 * Writes a headless run's status, log and messages to one text stream. On a terminal, status
 * rewrites a single open line, and FinishProgress (called by LogActivity, ShowMessage, the
 * destructor and callers) ends it before other output.
 */
#include "cli/TerminalHost.h"

#include <unistd.h>

#include "collection/ViewOrder.h"
#include "common/Clock.h"
#include "common/Text.h"

namespace feedwell::cli {

TerminalHost::TerminalHost(Session& session, QTextStream& out, bool verbose)
    : session_(session), out_(out), verbose_(verbose), terminal_(isatty(STDOUT_FILENO) == 1) {}

TerminalHost::~TerminalHost() {
  FinishProgress();
}

void TerminalHost::SetStatusText(const QString& text) {
  if (terminal_) {
    // "\r" returns to the start of the line and ESC[K clears the rest of it, so a shorter text
    // leaves no tail of the one before.
    out_ << "\r\x1b[K" << TerminalSafe(text);
    progressOpen_ = true;
  } else {
    out_ << TerminalSafe(text) << "\n";
  }
  out_.flush();
}

void TerminalHost::LogActivity(const QString& line) {
  if (!verbose_) return;
  FinishProgress();
  out_ << DateTimeToText(Now()) << ": " << TerminalSafe(line) << "\n";
  out_.flush();
}

QVector<PageRow> TerminalHost::RowsInViewOrder() {
  return RowsNewestFirst(session_.table);
}

void TerminalHost::ShowMessage(const QString& text) {
  FinishProgress();
  out_ << TerminalSafe(text, LineBreaks::Keep) << "\n";
  out_.flush();
}

void TerminalHost::FinishProgress() {
  if (!progressOpen_) return;
  out_ << "\n";
  out_.flush();
  progressOpen_ = false;
}

}  // namespace feedwell::cli
