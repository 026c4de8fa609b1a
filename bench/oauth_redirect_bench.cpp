// What the sign-in's loopback listener does with each request head it is sent: parse it and judge
// whether it is the authorization answer. Anything on this machine can send one, so the work must
// stay linear in the head's size whatever its shape; the listener reads at most 16 KB of it.
// Shapes: a plain answer padded by one long header, thousands of one-letter headers, and a query
// of thousands of parameters (many of them "state").
#include <benchmark/benchmark.h>

#include "mailstore/oauth/RedirectRequest.h"

namespace {

using feedwell::mailstore::oauth::JudgeRedirect;
using feedwell::mailstore::oauth::ParseRequestHead;

QByteArray Head(int shape, int size) {
  QByteArray head = "GET /?code=c0de&state=s7Ate";
  if (shape == 2) {
    while (head.size() < size - 100) head += "&state=x&a=%41%42";
  }
  head += " HTTP/1.1\r\nHost: 127.0.0.1:40123\r\nSec-Fetch-Mode: navigate\r\n";
  if (shape == 0)
    head += "X-Pad: " + QByteArray(std::max(0, size - static_cast<int>(head.size()) - 9), 'a') + "\r\n";
  if (shape == 1) {
    while (head.size() < size - 6) head += "a: b\r\n";
  }
  return head;
}

void BM_JudgeRequestHead(benchmark::State& state) {
  const QByteArray head = Head(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const auto request = ParseRequestHead(head);
    benchmark::DoNotOptimize(JudgeRedirect(*request, 40123, "s7Ate").kind);
  }
  state.SetBytesProcessed(state.iterations() * head.size());
}
BENCHMARK(BM_JudgeRequestHead)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0, 1, 2}, {1024, 4096, 16384}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
