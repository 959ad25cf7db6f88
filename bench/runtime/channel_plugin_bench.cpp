// A channel plugin script printing 100,000 lines: run through run_local_channel_plugin_script
// (every line cleaned, written as a diagnostic and sent as a channel-plugin:log event to a sink
// that only counts), against the same script run by bash with its output to /dev/null. Prints
// the ratio of the two at the end. The diagnostics go to standard error: run it as
//
//   build/bench/runtime/channel_plugin_bench 2>/dev/null

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/channel_plugin_resources.hpp"
#include "runtime/channel_plugin_install.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 100000;

class CountingSink final : public studio::EventSink {
 public:
  void emit(std::string_view, std::string_view payload) override {
    events.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(payload.size(), std::memory_order_relaxed);
  }
  std::atomic<std::size_t> events{0};
  std::atomic<std::size_t> bytes{0};
};

const fs::path& script() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / "channel-plugin-bench.sh";
    std::ofstream(p) << "i=0\nwhile [ $i -lt " << kLines
                     << " ]; do i=$((i + 1)); echo \"[plugin] unpacking file number $i\"; done\n";
    return p;
  }();
  return path;
}

void BM_ScriptReportedLineByLine(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  const studio::App app(studio::AppParts{.events = sink});
  const studio::runtime::ChannelPluginLogContext context{
      "install_weixin_channel", "linux", studio::channel_plugin_resources(app).emit};
  for (auto _ : state) {
    auto output = studio::runtime::run_local_channel_plugin_script(context, script());
    if (!output) {
      state.SkipWithError(output.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(output->size());
  }
  state.counters["events/run"] =
      static_cast<double>(sink->events.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScriptReportedLineByLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScriptToDevNull(benchmark::State& state) {
  const std::string command = "/bin/bash '" + script().string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::system(command.c_str()));
  }
}
BENCHMARK(BM_ScriptToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per run besides printing it, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.times.find("BM_ScriptReportedLineByLine/real_time");
  const auto bare = reporter.times.find("BM_ScriptToDevNull/real_time");
  if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0) {
    std::printf("ratio reported line by line / output to /dev/null: %.2fx\n",
                ours->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
