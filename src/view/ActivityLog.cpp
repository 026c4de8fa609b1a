#include "view/ActivityLog.h"

#include <QElapsedTimer>
#include <algorithm>

#include "common/Clock.h"
#include "common/Text.h"

namespace feedwell::view {
namespace {

constexpr qint64 kLongestPauseMs = 5000;

// The newest `count` entries (all when count < 0), newest first.
QString NewestFirst(const std::deque<QString>& entries, qsizetype count) {
  const qsizetype size = static_cast<qsizetype>(entries.size());
  const qsizetype taken = count < 0 ? size : std::min(count, size);
  qsizetype length = 0;
  for (qsizetype i = size - taken; i < size; ++i) length += entries[i].size();
  QString html;
  html.reserve(length + 64);
  for (qsizetype i = size - 1; i >= size - taken; --i) html += entries[i];
  return html;
}

}  // namespace

ActivityLog::ActivityLog(HtmlView& view, int intervalMs, QObject* parent)
    : QObject(parent), view_(view), interval_(intervalMs) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (pending_) Render();
  });
}

QString ActivityLog::HTMLText() const {
  return NewestFirst(entries_, -1);
}

QString ActivityLog::ShownText() const {
  QString html = NewestFirst(entries_, kShownEntries);
  const qsizetype older = static_cast<qsizetype>(entries_.size()) - kShownEntries;
  if (older > 0) html += QStringLiteral("<br>(%1 older lines are not shown)").arg(older);
  return html;
}

void ActivityLog::LogActivity(const QString& line) {
  entries_.push_back(QStringLiteral("<br>") + DateTimeToText(Now()) + QStringLiteral(": ") +
                     HtmlEscape(line));
  pending_ = true;
  if (!timer_.isActive()) Render();
}

void ActivityLog::Clear() {
  entries_.clear();
  pending_ = false;
}

void ActivityLog::Flush() {
  if (pending_) Render();
}

void ActivityLog::Render() {
  pending_ = false;
  ++renders_;
  // Started before showing: lines logged while the view loads wait for the next turn.
  timer_.start(interval_);
  QElapsedTimer took;
  took.start();
  ShowHtml(view_, ShownText());
  // A slow view gets a longer pause after it, so that showing never takes more than a small share
  // of the run.
  const qint64 elapsed = took.elapsed();
  const qint64 pause = std::min(elapsed * kPauseFactor, kLongestPauseMs);
  if (pause > timer_.remainingTime()) timer_.start(static_cast<int>(pause));
}

}  // namespace feedwell::view
