#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>

#include "view/HtmlView.h"

namespace feedwell::view {

// The activity log: time-stamped lines, newest first, shown in an HTML view.
//
// Showing costs far more than adding a line, and a long run logs thousands, so the log is cheap to
// show in two ways. The view gets the newest kShownEntries lines only (and how many older ones it
// leaves out), so one showing costs the same at line 100 and at line 100,000. And showings are
// coalesced: the first line after a quiet spell shows at once; after a showing that took t, the
// next waits until `interval` has passed and at least kPauseFactor × t, so showing the log takes
// at most about a tenth of a run however slow the view is; Flush shows what is still pending (the
// end of a run).
class ActivityLog : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultIntervalMs = 250;
  static constexpr int kShownEntries = 200;
  static constexpr int kPauseFactor = 12;

  explicit ActivityLog(HtmlView& view, int intervalMs = kDefaultIntervalMs, QObject* parent = nullptr);

  // The whole log as HTML: "<br>" + time + ": " + escaped line for every entry, newest first.
  QString HTMLText() const;
  // What the view gets: the newest kShownEntries entries of HTMLText, then a line that tells how
  // many older ones are left out, if any.
  QString ShownText() const;

  // Adds `line` (plain text: markup in it is shown, not interpreted) with the current time.
  void LogActivity(const QString& line);
  // Empties the log; the view keeps what it shows until something else is shown.
  void Clear();
  // Shows the log now when lines are waiting to be shown.
  void Flush();
  // Forgets lines waiting to be shown (the view is about to show something else).
  void DropPending() { pending_ = false; }

  bool HasPending() const { return pending_; }
  int renderCount() const { return renders_; }

 private:
  void Render();

  HtmlView& view_;
  std::deque<QString> entries_;  // oldest first, each in its HTML form
  int interval_;
  QTimer timer_;
  bool pending_ = false;
  int renders_ = 0;
};

}  // namespace feedwell::view
