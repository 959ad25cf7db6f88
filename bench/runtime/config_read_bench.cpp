// Reads the configuration file named by $STUDIO_BENCH_CONFIG as the program reads it (file read,
// UTF-8 check, JSON5 parse into a document).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/config_document.hpp"

namespace {

void BM_ReadLocalConfig(benchmark::State& state) {
  const char* path = std::getenv("STUDIO_BENCH_CONFIG");
  if (path == nullptr) {
    state.SkipWithError("STUDIO_BENCH_CONFIG is not set");
    return;
  }
  for (auto _ : state) {
    auto config = studio::runtime::read_local_config(path);
    if (!config) {
      state.SkipWithError(config.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ReadLocalConfig)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
