// Reading `tessoran gateway status` reports into the probe's findings.

#include "dashboard/remote_gateway_probe.hpp"

#include <gtest/gtest.h>

namespace studio::dashboard {
namespace {

// Each report is parsed on its own into flags, a version and a detail text. The cases show the
// detail taken from a failing RPC probe line before the Runtime line.
TEST(dashboard_gateway_probe, ReportsTable) {
  struct Case {
    const char* report;
    bool installed, running, rpc_ok;
    std::optional<std::string> version, detail;
  };
  // Keys match in any case ("service:", "runtime: RUNNING"), but a lower-case RPC line keeps its
  // prefix in the detail. A healthy probe gives the fixed detail "Gateway connected". The first
  // "Tessoran v" line sets the version with every leading v removed, so "vV2026.1.5" gives
  // "2026.1.5" and the later "v9" is ignored. A "Runtime:" line with nothing after it leaves the
  // detail absent.
  const Case cases[] = {
      {"Service: Scheduled Task (registered)\r\nRuntime: running (pid 4242)\r\nRPC probe: ok\r\n",
       true, true, true, std::nullopt, "Gateway connected"},
      {"Service: not installed\nService: systemd (enabled)\nRuntime: stopped\n", false, false,
       false, std::nullopt, "stopped"},
      {"service: systemd\nRPC probe: connect ECONNREFUSED 127.0.0.1:18789\nRuntime: running\n",
       true, true, false, std::nullopt, "connect ECONNREFUSED 127.0.0.1:18789"},
      // The prefix is removed in its own case only.
      {"rpc probe: timeout\n", false, false, false, std::nullopt, "rpc probe: timeout"},
      {"  RPC probe:   \n  Runtime: stopped  \n", false, false, false, std::nullopt, "stopped"},
      {"RPC probe:RPC probe: twice\n", false, false, false, std::nullopt, "twice"},
      {"Runtime:\n", false, false, false, std::nullopt, std::nullopt},
      {"Service: missing unit\n", false, false, false, std::nullopt, std::nullopt},
      {"Gateway for Tessoran\n  Tessoran vV2026.1.5 (abc)\nTessoran v9\n", false, false, false,
       "2026.1.5", std::nullopt},
      {"runtime: RUNNING\nsomething else\n", false, true, false, std::nullopt, "runtime: RUNNING"},
      {"nothing to see\n", false, false, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // This is a pure text parse with no process or network, so each table row stands alone.
    GatewayProbe probe = read_gateway_probe_report(c.report);
    EXPECT_EQ(probe.service_installed, c.installed);
    EXPECT_EQ(probe.runtime_running, c.running);
    EXPECT_EQ(probe.rpc_probe_ok, c.rpc_ok);
    EXPECT_EQ(probe.version, c.version);
    EXPECT_EQ(probe.detail, c.detail);
  }
}

}  // namespace
}  // namespace studio::dashboard
