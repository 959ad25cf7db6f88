// A step script printing 100,000 lines, run as an install step (every line an install:log event,
// written as JSON to a sink that only counts) against the same script run by bash with its output
// read and thrown away.
//
//   build/bench/install/install_step_bench

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "install/install_reporter.hpp"
#include "install/local_install.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 100000;

// Keeps only counts of events and payload bytes; the counters are atomic because a sink may be
// called from any thread at once, and relaxed order is enough for totals read after the runs.
class CountingSink final : public studio::EventSink {
 public:
  void emit(std::string_view, std::string_view payload) override {
    events.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(payload.size(), std::memory_order_relaxed);
  }
  std::atomic<std::size_t> events{0};
  std::atomic<std::size_t> bytes{0};
};

// The script is written once, on first call, and then reused by both benchmarks.
const fs::path& script() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / "install-step-bench.sh";
    std::ofstream(p) << "for i in $(seq 1 " << kLines
                     << "); do echo \"[step] unpacking package file number $i\"; done\n";
    return p;
  }();
  return path;
}

void BM_StepRelayedAsEvents(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  // Only the sink is given; the App fills its resource and data folders with defaults.
  studio::App app(studio::AppParts{.events = sink});
  const studio::install::InstallReporter reporter(app, "run-1");
  for (auto _ : state) {
    auto result = studio::install::run_local_install_step(reporter, "linux", script());
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
  }
  // Every event the sink received, averaged over iterations, so the count per run also covers
  // events other than line logs.
  state.counters["lines/run"] =
      static_cast<double>(sink->events.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepRelayedAsEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScriptRunDirectly(benchmark::State& state) {
  const std::string command = "bash '" + script().string() + "'";
  for (auto _ : state) {
    // The output is read through a pipe and counted line by line, with no JSON or events, as the
    // baseline.
    FILE* out = ::popen(command.c_str(), "r");
    char buffer[8192];
    std::size_t lines = 0;
    // Each echoed line is far shorter than the buffer, so one fgets reads one line.
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      ++lines;
    }
    ::pclose(out);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ScriptRunDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
