// The feeds' cost as hostile mail grows: building both documents from rows whose text is full of
// markup, controls and lone surrogates, and fixing the feed ids of a scan where every message shares
// one Message-ID. Each at four sizes doubling; the time per byte (or per record) should stay flat.
//   build/gui/bench/feed_bench
#include <benchmark/benchmark.h>

#include "collection/FeedIds.h"
#include "collection/MessageTable.h"
#include "page/AtomFeed.h"
#include "page/FeedEntry.h"
#include "page/FeedId.h"
#include "page/JsonFeed.h"

namespace feedwell {
namespace {

// Escaped text as HtmlToText gives it, with what XML forbids and what both formats escape, in lines
// of mixed direction.
QString HostileText(qsizetype bytes) {
  const QString line = QStringLiteral("&#60;b&#62; ]]&#62; \"q\" \\ \u0001\u001B[2J") + QChar(0xD800) +
                       QStringLiteral(" \u200F\u05E9\u05DC\u05D5\u05DD tail\r\n");
  QString text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) text += line;
  return text;
}

void BM_FeedDocuments(benchmark::State& state) {
  const qsizetype perEntry = state.range(0);
  constexpr int kEntries = 100;
  const QString text = HostileText(perEntry);
  QVector<PageRow> rows;
  for (int i = 0; i < kEntries; ++i) {
    PageRow row;
    row.Subject = text.left(200);
    row.FromEmail = QStringLiteral("sender%1@example.com").arg(i);
    row.FeedID = MidUri(QStringLiteral("id%1/%%@example.com").arg(i));
    row.SentON = 45000 + i;
    rows.append(row);
  }
  FeedOptions options;
  options.baseUrl = QStringLiteral("https://example.com/mail/");
  qint64 written = 0;
  for (auto _ : state) {
    FeedBuilder builder(options);
    for (const PageRow& row : rows) builder.Add(row, row.FromEmail + QStringLiteral(".bmp"), text, QString());
    const FeedDocument document = builder.Finish();
    const QByteArray atom = AtomFeed(document);
    const QByteArray json = JsonFeed(document);
    written = atom.size() + json.size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(state.iterations() * perEntry * kEntries);
  state.counters["written_MB"] = double(written) / (1024 * 1024);
}
BENCHMARK(BM_FeedDocuments)->RangeMultiplier(2)->Range(16 << 10, 128 << 10)->Unit(benchmark::kMillisecond);

// One scan meets `n` new messages that all claim the same Message-ID, beside `n` records of earlier
// scans that hold theirs.
void BM_AssignFeedIds(benchmark::State& state) {
  const int n = int(state.range(0));
  QVector<MessageRecord> records;
  for (int i = 0; i < 2 * n; ++i) {
    MessageRecord r;
    r.EntryID = QStringLiteral("entry-%1").arg(i);
    r.ReceivedDate = 45000 + (i * 7919 % (2 * n)) / 1440.0;
    r.SentON = r.ReceivedDate;
    if (i < n) r.FeedID = MidUri(QStringLiteral("held-%1@example.com").arg(i));
    records.append(r);
  }
  QVector<PendingFeedId> pending;
  for (int i = n; i < 2 * n; ++i)
    pending.append({i, QStringLiteral("same@example.com"),
                    MessageTagUri(QStringLiteral("Mail"), QStringLiteral("."), records[i].EntryID)});
  MessageTable table;
  for (auto _ : state) {
    state.PauseTiming();
    table.Reset(QVector<MessageRecord>(records.begin(), records.end()));  // unshared, as a scan has it
    state.ResumeTiming();
    AssignFeedIds(table, pending);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AssignFeedIds)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace feedwell

BENCHMARK_MAIN();
