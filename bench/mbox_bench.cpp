// The newest 100 messages of a 1 GB mbox of 100,000 messages, as a scan reads them (Sort, Count, and
// the six properties of each), against Python's mailbox.mbox doing the same in the same run and
// against reading the file once; then a rescan after 10 messages were appended. Each is measured
// with the file out of the page cache ("cold", posix_fadvise) and in it ("warm"). Goals: at least
// 100 times faster than the Python script cold; a rescan that reads only what was appended.
// Also hostile shapes at doubling sizes, to show the count stays linear.
//   build/gui/bench/mbox_bench            (the file is written to $TMPDIR or /tmp, and removed)
// Counters: read_MB is what this process read from files (/proc/self/io rchar).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>

#include "mailstore/LocalStore.h"
#include "mailstore/MboxFile.h"
#include "mailstore/MboxIndex.h"

namespace {

using feedwell::mailstore::ItemCollection;
using feedwell::mailstore::MakeLocalStore;

constexpr int kMessages = 100000;
constexpr qint64 kMessageSize = 1024LL * 1024 * 1024 / kMessages;  // 1 GB in all
constexpr int kNewest = 100;

qint64 BytesRead() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  }
  return 0;
}

// A message of about kMessageSize bytes: the header a delivered mail has, then lines of text.
QByteArray Message(int number) {
  const QByteArray n = QByteArray::number(number);
  const int minute = number % 60;
  const QByteArray time = "10:" + QByteArray(minute < 10 ? "0" : "") + QByteArray::number(minute) + ":00";
  QByteArray message =
      "From sender" + QByteArray::number(number % 997) + "@example.org Mon Jan  1 " + time +
      " 2024\nReturn-Path: <sender@example.org>\nReceived: from mx.example.org (mx.example.org "
      "[192.0.2.1]) by mail.example.com with ESMTPS id " +
      n + "; Mon, 1 Jan 2024 " + time +
      " +0000\nReceived: from [10.0.0.2] by mx.example.org; Mon, 1 Jan 2024 " + time +
      " +0000\nFrom: Sender " + QByteArray::number(number % 997) + " <sender" +
      QByteArray::number(number % 997) +
      "@example.org>\nTo: Reader <reader@example.com>\nSubject: Message number " + n +
      "\nDate: Mon, 1 Jan 2024 " + time + " +0000\nMessage-ID: <" + n +
      "@bench.example.org>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: 8bit\n\n";
  static const QByteArray line =
      "The quick brown fox jumps over the lazy dog while the report waits for Monday.\n";
  while (message.size() + line.size() + 1 < kMessageSize) message += line;
  message += QByteArray(kMessageSize - message.size() - 1, '.') + "\n";
  return message;
}

QByteArray Messages(int from, int count) {
  QByteArray bytes;
  for (int i = from; i < from + count; ++i) bytes += Message(i);
  return bytes;
}

void Append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size()) std::abort();
}

// Pushes the file out of the page cache (its pages are clean once synced).
void Evict(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The 1 GB mbox, written once for the run.
class BenchMbox {
 public:
  BenchMbox() : path_(dir_.filePath(QStringLiteral("Inbox"))) {
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    for (int i = 0; i < kMessages; i += 1000) {
      const QByteArray block = Messages(i, 1000);
      if (file.write(block) != block.size()) std::abort();
    }
    file.close();
    size_ = QFileInfo(path_).size();
  }
  const QString& path() const { return path_; }
  QString index() const { return dir_.filePath(QStringLiteral("feedwell.mboxindex")); }
  qint64 size() const { return size_; }
  // Back to the 100,000 messages, with the index of them.
  void Reset() {
    if (QFileInfo(path_).size() != size_) {
      if (::truncate(QFile::encodeName(path_).constData(), size_) != 0) std::abort();
    }
  }

 private:
  QTemporaryDir dir_;
  QString path_;
  qint64 size_ = 0;
};

BenchMbox& Mbox() {
  static BenchMbox mbox;
  return mbox;
}

// What a scan does: Sort, Count, then the six properties of the 100 newest.
qsizetype ReadNewest(const QString& path, const QString& index, int* count) {
  auto app = MakeLocalStore(QStringList{path}, {index});
  auto items = app->GetNamespace(QStringLiteral("MAPI"))->GetFolderFromID(QStringLiteral("."), path)->Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  *count = items->Count();
  qsizetype total = 0;
  for (int i = 1; i <= kNewest; ++i) {
    auto item = items->Item(i);
    total += static_cast<qsizetype>(item->SentOn() + item->ReceivedTime());
    total += item->HTMLBody().size() + item->SenderEmailAddress().size() + item->EntryID().size() +
             item->Subject().size();
    if (i == 1 && item->Subject() != QStringLiteral("Message number %1").arg(*count - 1)) std::abort();
  }
  return total;
}

// What one iteration read, on average.
void Report(benchmark::State& state, qint64 readBefore, int count) {
  state.counters["read_MB"] = static_cast<double>(BytesRead() - readBefore) /
                              static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
  state.counters["messages"] = count;
}

void BM_ReadFileOnce(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  Mbox().Reset();
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) Evict(Mbox().path());
    state.ResumeTiming();
    const int fd = ::open(QFile::encodeName(Mbox().path()).constData(), O_RDONLY);
    static char buffer[1024 * 1024];
    qint64 total = 0;
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) total += got;
    ::close(fd);
    if (total != Mbox().size()) state.SkipWithError("the file was not read whole");
    state.counters["read_MB"] = static_cast<double>(total) / (1024.0 * 1024.0);
  }
  state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_ReadFileOnce)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// No index yet (a first scan): the count reads the file once; the newest come from its end.
void BM_Newest100FirstScan(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  int count = 0;
  const qint64 before = BytesRead();
  for (auto _ : state) {
    state.PauseTiming();
    Mbox().Reset();
    QFile::remove(Mbox().index());
    if (cold) Evict(Mbox().path());
    state.ResumeTiming();
    benchmark::DoNotOptimize(ReadNewest(Mbox().path(), Mbox().index(), &count));
  }
  Report(state, before, count);
  state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_Newest100FirstScan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The index of the last scan holds: nothing is read but the newest messages.
void BM_Newest100Rescan(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  int count = 0;
  Mbox().Reset();
  ReadNewest(Mbox().path(), Mbox().index(), &count);  // the scan before
  const qint64 before = BytesRead();
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) Evict(Mbox().path());
    state.ResumeTiming();
    benchmark::DoNotOptimize(ReadNewest(Mbox().path(), Mbox().index(), &count));
  }
  Report(state, before, count);
  state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_Newest100Rescan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times `rescan` after a scan of the 100,000 messages and the arrival of 10 more; reports what it
// read against what was appended.
void AfterTenAppended(benchmark::State& state, bool cold, const std::function<int()>& rescan) {
  int count = 0;
  qint64 read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Mbox().Reset();
    ReadNewest(Mbox().path(), Mbox().index(), &count);  // the scan before
    Append(Mbox().path(), Messages(kMessages, 10));
    if (cold) Evict(Mbox().path());
    const qint64 before = BytesRead();
    state.ResumeTiming();
    count = rescan();
    state.PauseTiming();
    read += BytesRead() - before;
    state.ResumeTiming();
  }
  Mbox().Reset();
  state.counters["read_MB"] = static_cast<double>(read) / state.iterations() / (1024.0 * 1024.0);
  state.counters["appended_MB"] = 10.0 * kMessageSize / (1024.0 * 1024.0);
  state.counters["messages"] = count;
  state.SetLabel(cold ? "cold" : "warm");
}

// 10 messages arrived since the last scan: only they are read to count, then the newest 100.
void BM_Newest100RescanAfter10Appended(benchmark::State& state) {
  AfterTenAppended(state, state.range(0) != 0, [] {
    int count = 0;
    benchmark::DoNotOptimize(ReadNewest(Mbox().path(), Mbox().index(), &count));
    return count;
  });
}
BENCHMARK(BM_Newest100RescanAfter10Appended)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The count alone after 10 messages arrived: what the index spares.
void BM_CountAfter10Appended(benchmark::State& state) {
  AfterTenAppended(state, false, [] {
    auto app = MakeLocalStore(QStringList{Mbox().path()}, {Mbox().index()});
    return app->GetNamespace(QStringLiteral("MAPI"))
        ->GetFolderFromID(QStringLiteral("."), Mbox().path())
        ->Items()
        ->Count();
  });
}
BENCHMARK(BM_CountAfter10Appended)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Python's mailbox.mbox doing the same: the six values of the newest 100 (interpreter start included).
const char* kPython = R"py(
import mailbox, sys
box = mailbox.mbox(sys.argv[1], create=False)
keys = box.keys()
total = 0
for key in reversed(keys[-100:]):
    m = box.get_message(key)
    body = m.get_payload(decode=True) or b""
    total += len(body) + len(m["Subject"] or "") + len(m["From"] or "") + len(m["Message-ID"] or "")
    total += len(m["Date"] or "") + len(m.get_all("Received") or [])
print(len(keys), total)
)py";

void BM_PythonMailboxNewest100(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  Mbox().Reset();
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) Evict(Mbox().path());
    state.ResumeTiming();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kPython), Mbox().path()});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
      state.SkipWithError("python3 failed");
      break;
    }
    state.counters["messages"] = python.readAllStandardOutput().split(' ').value(0).toDouble();
  }
  state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_PythonMailboxNewest100)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Hostile shapes, counted at doubling sizes: the time per byte stays the same.
QByteArray HostileFile(int shape, qint64 size) {
  QByteArray unit;
  if (shape == 0) unit = "From a\nB: c\n\n";  // many tiny messages
  if (shape == 1) {  // a From line on every line of one body, none of them a message start
    unit = "From the body, not quoted, on every line of it\n";
  }
  if (shape == 2) unit = "From a\nB: c\n";  // a message start on every other line
  QByteArray bytes = shape == 1 ? QByteArray("From a\nSubject: one body\n\n") : QByteArray();
  bytes.reserve(size);
  while (bytes.size() + unit.size() <= size) bytes += unit;
  return bytes;
}

void BM_CountHostile(benchmark::State& state) {
  static const char* const kShapes[] = {"tiny messages", "From line every body line",
                                        "From line every other line"};
  const int shape = static_cast<int>(state.range(0));
  const qint64 size = state.range(1) * 1024 * 1024;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("hostile"));
  Append(path, HostileFile(shape, size));
  int count = 0;
  for (auto _ : state) {
    auto app = MakeLocalStore(QStringList{path});
    auto items =
        app->GetNamespace(QStringLiteral("MAPI"))->GetFolderFromID(QStringLiteral("."), path)->Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    count = items->Count();
    benchmark::DoNotOptimize(items->Item(1)->EntryID());
  }
  state.counters["messages"] = count;
  state.counters["MB"] = static_cast<double>(state.range(1));
  state.SetLabel(kShapes[shape]);
}
BENCHMARK(BM_CountHostile)
    ->ArgsProduct({{0, 1, 2}, {32, 64, 128}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
