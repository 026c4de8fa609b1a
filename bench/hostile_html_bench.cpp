// HtmlToText on message bodies a hostile sender could write (tests/support/HostileHtml.h), each
// shape at 64 KB to 1 MB. Goal: every shape under 1 s at 1 MB and no more than about 2.2 times
// slower per doubling (linear time). peak_MB is how far the resident set rises during one
// conversion, measured in a child process so that each case starts from the same memory.
//   build/gui/bench/hostile_html_bench --benchmark_filter=descendant_chain
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "page/HtmlToText.h"
#include "support/HostileHtml.h"

namespace {

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), or -1.
long StatusKilobytes(const char* field) {
  long value = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::atol(line + length + 1);
    }
    std::fclose(status);
  }
  return value;
}

struct ChildRun {
  bool ok = false;
  double peakMegabytes = 0;
  std::string error;
};

// One conversion in a forked child, killed after `limitSeconds`: how far its resident set rose
// above where it stood at the start (the child returns free memory and resets its high-water mark
// first).
ChildRun ConvertInChild(const QString& html, unsigned limitSeconds) {
  ChildRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    run.error = "no pipe";
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    alarm(limitSeconds);
    // Free memory the parent left resident would hide the growth: give it back first.
    malloc_trim(0);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    const long before = StatusKilobytes("VmRSS");
    benchmark::DoNotOptimize(feedwell::HtmlToText(html));
    const long growth = StatusKilobytes("VmHWM") - before;
    if (write(pipeFds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  long growth = 0;
  const bool read_ok = pid > 0 && read(pipeFds[0], &growth, sizeof growth) == sizeof growth;
  close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    run.error = "could not run the conversion in a child process";
  } else if (WIFSIGNALED(status)) {
    run.error = WTERMSIG(status) == SIGALRM ? "took longer than the limit" : "the conversion crashed";
  } else if (!read_ok) {
    run.error = "the child reported no memory figure";
  } else {
    run.ok = true;
    run.peakMegabytes = static_cast<double>(growth) / 1024.0;
  }
  return run;
}

void ConvertShape(benchmark::State& state, const feedwell::hostile::Shape& shape) {
  const QString html = QString::fromUtf8(shape.make(state.range(0)));
  const ChildRun child = ConvertInChild(html, 60);
  if (!child.ok) {
    state.SkipWithError(child.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(feedwell::HtmlToText(html));
  state.counters["peak_MB"] = child.peakMegabytes;
  state.counters["input_KB"] = static_cast<double>(html.size()) / 1024.0;
}

const int registered = [] {
  static const auto shapes = feedwell::hostile::Shapes();
  for (const auto& shape : shapes) {
    benchmark::RegisterBenchmark(shape.name, ConvertShape, shape)
        ->RangeMultiplier(2)
        ->Range(64 << 10, 1 << 20)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
