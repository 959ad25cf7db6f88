#pragma once

// The two commands that start an install run: each checks its request, plans the steps, hands the
// run to a worker thread of its own and answers at once with the run id. Everything after that is
// reported through the install events.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "common/result.hpp"
#include "install/install_records.hpp"

namespace studio::install {

// "run-" and the Unix time in milliseconds; never the same id twice in one process (a start in a
// millisecond already used takes the next free one).
std::string next_install_run_id();

// Whether a mode text selects the simulated run: exactly "mock" after full lower-casing, nothing
// trimmed.
bool is_mock_mode(std::string_view mode);

// Starts a run on this machine: "mock" runs the simulated run for any target; any other mode is a
// real run, refused with "real mode only supports host-matched target currently (host=<host>,
// target=<target>)" unless the target is this machine's own system. No targetOs means this
// machine's system. A missing step script is refused with the plan's text.
Result<records::StartInstallResponse> start_install(const App& app,
                                                    records::StartInstallRequest request);

// Starts a run on a remote Linux or macOS host. A target that reads as Windows (no targetOs
// included) is refused with "remote windows install is not supported in this flow"; the connection
// is checked by the run itself, which reports its failures through the events.
Result<records::StartInstallResponse> start_remote_install(
    const App& app, records::StartRemoteInstallRequest request);

}  // namespace studio::install
