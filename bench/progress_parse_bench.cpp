// parse_progress_line on real engine output (a DASH download with a merge and an MP3
// extraction, captured with --newline). Reports lines per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/progress.h"

namespace {

// A missing data file yields an empty list, which the benchmark reports as an error instead of
// timing nothing.
std::vector<std::string> captured_lines() {
  std::ifstream in(KIVO_BENCH_DATA "/engine_output.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void BM_ParseProgressLine(benchmark::State& state) {
  // Static, so the file is read once and never inside the timed loop.
  static const std::vector<std::string> lines = captured_lines();
  if (lines.empty()) {
    state.SkipWithError("no captured lines");
    return;
  }
  std::size_t events = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto p = kivo::media::parse_progress_line(line);
      events += p.has_value();
      benchmark::DoNotOptimize(p);
    }
  }
  // One iteration parses every line, so 1,000 iterations over 250 lines report 250,000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  // Events summed over all passes, divided by the iteration count (floored at 1 against division
  // by zero), give the events found in one pass over the file.
  state.counters["events_per_pass"] =
      static_cast<double>(events) /
      static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ParseProgressLine);

void BM_ParseDownloadLine(benchmark::State& state) {
  const std::string line =
      "[download]  42.5% of ~ 120.35MiB at    2.31MiB/s ETA 00:31 (frag 12/40)";
  for (auto _ : state) benchmark::DoNotOptimize(kivo::media::parse_progress_line(line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDownloadLine);

}  // namespace

BENCHMARK_MAIN();
