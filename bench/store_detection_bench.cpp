// Looking for the machine's mail stores at a first run must cost the same whatever the user keeps
// in the places looked at: ~/Mail here holds N folders without mail (each with one subfolder) and N
// files that are not mbox files, and every finder gives up after a fixed number of entries, so the
// time stays flat as N grows (bar listing ~/Mail itself).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "collection/StoreSuggestions.h"

namespace {

void BM_DetectStoresInACrowdedMailFolder(benchmark::State& state) {
  const int folders = static_cast<int>(state.range(0));
  QTemporaryDir home;
  for (int i = 0; i < folders; ++i) {
    QDir().mkpath(home.filePath(QStringLiteral("Mail/folder-%1/sub").arg(i)));
    QFile file(home.filePath(QStringLiteral("Mail/note-%1.txt").arg(i)));
    if (file.open(QIODevice::WriteOnly)) file.write("not mail\n");
  }
  const auto roots = feedwell::mailstore::DetectionRoots::ForHome(home.path());
  for (auto _ : state) {
    for (const feedwell::StoreFinder& finder : feedwell::LocalStoreFinders()) {
      const auto found = finder(roots);
      benchmark::DoNotOptimize(found.size());
    }
  }
  state.counters["folders"] = folders;
}
BENCHMARK(BM_DetectStoresInACrowdedMailFolder)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
