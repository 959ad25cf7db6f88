// The Weixin login's output reader fed 20 MB in 2 KB pieces, as a pipe delivers a login's output:
// short lines, long unbroken lines, and long lines that begin with an address (so the link test
// runs over the pending text after every piece); against `cat` copying the same 20 MB to
// /dev/null. Prints each reader's ratio to cat at the end.
//
//   build/bench/channels/weixin_reader_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "channels/weixin_login_process.hpp"

namespace {

namespace fs = std::filesystem;

// The texts are built from whole lines until they reach at least this size, so each ends on a line
// break and may run past it: 60,001-byte lines need 350 copies, 21,000,350 bytes against
// 20,971,520.
constexpr std::size_t kTotal = 20 * 1024 * 1024;
// Each feed gets at most this many bytes, so one 60,001-byte line reaches the reader in about 30
// pieces and stays pending between feeds.
constexpr std::size_t kPiece = 2048;

std::string output_of(const std::string& line) {
  std::string text;
  // The last append can overshoot by up to one line, so this capacity avoids any regrowth while
  // the text is built.
  text.reserve(kTotal + line.size());
  while (text.size() < kTotal) {
    text += line;
  }
  return text;
}

// Each text is built once, on first use; the benchmark calls it before its timed loop, so building
// it is not timed.
const std::string& short_lines() {
  static const std::string text = output_of("[tessoran-weixin] waiting for the QR scan...\n");
  return text;
}
const std::string& long_lines() {
  static const std::string text = output_of(std::string(60000, 'x') + "\n");
  return text;
}
const std::string& long_address_lines() {
  static const std::string text =
      output_of("https://example.com/" + std::string(60000, 'y') + "\n");
  return text;
}

void feed_all(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // A new reader for each iteration, so no pending text from one run carries into the next.
    studio::channels::WeixinOutputReader reader;
    std::size_t texts = 0;
    // The last piece may be shorter; substr stops at the end of the text.
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
      texts += reader.feed(std::string_view(text).substr(at, kPiece)).size();
    }
    // finish hands back what is still pending after the last piece, and counting the texts keeps
    // the reader's work from being optimized away.
    texts += reader.finish().size();
    benchmark::DoNotOptimize(texts);
  }
  // Lets the table show throughput per second next to the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReaderShortLines(benchmark::State& state) {
  feed_all(state, short_lines());
}
void BM_ReaderLongLines(benchmark::State& state) {
  feed_all(state, long_lines());
}
void BM_ReaderLongAddressLines(benchmark::State& state) {
  feed_all(state, long_address_lines());
}
BENCHMARK(BM_ReaderShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderLongLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderLongAddressLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / "weixin-reader-bench.txt";
  // cat copies the short-lines text, which has about the same size as the other two.
  std::ofstream(file, std::ios::binary) << short_lines();
  const std::string command = "cat '" + file.string() + "' >/dev/null";
  // The timed call includes starting a shell and cat, not only the copy.
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::system(command.c_str()));
  }
  fs::remove(file);
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only plain runs that did not fail are kept; the name carries the "/real_time" suffix that
  // UseRealTime adds, which main looks up.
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
  const auto cat = reporter.times.find("BM_Cat/real_time");
  // Without a usable cat time no ratio is printed; otherwise every other kept benchmark gets one,
  // in name order.
  if (cat != reporter.times.end() && cat->second > 0) {
    for (const auto& [name, time] : reporter.times) {
      if (name != cat->first) {
        std::printf("ratio %s / cat: %.1fx\n", name.c_str(), time / cat->second);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
