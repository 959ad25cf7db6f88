/*
 * Answers a start request at once and leaves the run to a detached install-run thread that owns a
 * moved copy of everything it needs. Local requests choose mock or real by the mode text. Real
 * runs plan their steps first, so a plan failure is an error answer and no thread starts. Ids come
 * from one UniqueMillis shared by every start.
 */
#include "install/install_start.hpp"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "common/unique_millis.hpp"
#include "host/threads.hpp"
#include "install/install_plan.hpp"
#include "install/install_run.hpp"
#include "install/local_install.hpp"
#include "install/mock_install.hpp"
#include "install/remote_install.hpp"
#include "runtime/target_os.hpp"

namespace studio::install {

namespace {

constexpr std::string_view kWorkerThreadName = "install-run";

Result<void> start_worker(std::function<void()> body) {
  auto started =
      host::NativeThread::spawn_detached(std::string(kWorkerThreadName), std::move(body));
  if (!started) {
    return fail(fmt::format("failed to start install run thread: {}", started.error()));
  }
  return {};
}

records::StartInstallResponse answer(std::string run_id, std::string target_os, std::string mode) {
  return records::StartInstallResponse{.run_id = std::move(run_id),
                                       .target_os = std::move(target_os),
                                       .mode = std::move(mode),
                                       .script_path = "pipeline"};
}

}  // namespace

std::string next_install_run_id() {
  // Never destroyed: a detached worker may still be starting runs while the process ends.
  static UniqueMillis* const stamps = new UniqueMillis();
  return fmt::format("run-{}", stamps->take());
}

bool is_mock_mode(std::string_view mode) {
  // Under full lower-casing only ASCII capitals and the Kelvin sign (U+212A, lower-cased "k")
  // become letters of "mock"; every other character keeps the text from matching.
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string lower;
  for (std::size_t i = 0; i < mode.size(); ++i) {
    char c = mode[i];
    // The Kelvin check comes before the ASCII step so its three bytes become one 'k': "MOC"
    // followed by the sign lowers to "mock", while "MOCKS" lowers to "mocks" and fails.
    if (mode.substr(i, kKelvin.size()) == kKelvin) {
      lower.push_back('k');
      // Skips two more bytes; the loop's own increment passes the third.
      i += kKelvin.size() - 1;
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    lower.push_back(c);
  }
  return lower == "mock";
}

Result<records::StartInstallResponse> start_install(const App& app,
                                                    records::StartInstallRequest request) {
  const std::string host_word(runtime::host_target_os());
  // A run on this machine without a target is for this machine's own system.
  const std::string target(runtime::normalize_local_target_os(request.target_os));
  // No mode counts as "real", so only an explicit mock text picks the simulated run.
  const bool mock = is_mock_mode(request.mode.value_or("real"));
  std::string run_id = next_install_run_id();

  if (mock) {
    // The pacing is read now and copied into the run, so a test scope that ends later does not
    // change a run already going.
    MockInstallRun run{app, run_id, target, install_pacing()};
    // The run moves into the lambda. run_id was copied into it beforehand, so the local run_id
    // stays valid for the answer below.
    auto started = start_worker([run = std::move(run)] { run_mock_install(run); });
    if (!started) {
      return fail(std::move(started.error()));
    }
    return answer(std::move(run_id), target, "mock");
  }

  // The normalized target must equal the host word exactly, so a real request for another system
  // fails before any planning or thread.
  if (target != host_word) {
    return fail(
        fmt::format("real mode only supports host-matched target currently (host={}, target={})",
                    host_word, target));
  }
  auto steps = plan_install_steps(app, target);
  if (!steps) {
    return fail(std::move(steps.error()));
  }
  LocalInstallRun run{app, run_id, target, std::move(*steps), install_pacing()};
  auto started = start_worker([run = std::move(run)] { run_local_install(run); });
  if (!started) {
    return fail(std::move(started.error()));
  }
  return answer(std::move(run_id), target, "real");
}

Result<records::StartInstallResponse> start_remote_install(
    const App& app, records::StartRemoteInstallRequest request) {
  // Uses the general normalization, not the local one that fills in this machine's system. A
  // Windows result is refused before any id is drawn.
  const std::string target(runtime::normalize_target_os(request.target_os));
  if (target == runtime::kTargetWindows) {
    return fail("remote windows install is not supported in this flow");
  }
  std::string run_id = next_install_run_id();
  auto steps = plan_install_steps(app, target);
  if (!steps) {
    return fail(std::move(steps.error()));
  }
  RemoteInstallRun run{
      app, run_id, std::move(request), target, std::move(*steps), install_pacing()};
  auto started = start_worker([run = std::move(run)] { run_remote_install(run); });
  if (!started) {
    return fail(std::move(started.error()));
  }
  return answer(std::move(run_id), target, "real");
}

}  // namespace studio::install
