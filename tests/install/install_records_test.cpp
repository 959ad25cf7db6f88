// Requests and answers of the installation and lifecycle commands, and the install events.

#include "install/install_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using Case = testing::RecordCase;
using testing::expect_table;
using testing::outcome;

// Each case pairs an input with either the record it reads to, written back, or the reader's error
// text. Missing keys of an object become null, while an array is read by position and must hold
// exactly three elements. A wrong type names the value it found.
TEST(InstallRecords, StartInstallRequest) {
  const Case cases[] = {
      {R"({})", R"({"targetOs":null,"mode":null,"scriptId":null})"},
      // Texts are kept as sent: the work lower-cases the mode, not the reader.
      {R"({"mode":"MOCK","targetOs":" linux "})",
       R"({"targetOs":" linux ","mode":"MOCK","scriptId":null})"},
      {R"({"scriptId":7})", "invalid type: integer `7`, expected a string"},
      {R"(["windows","mock",null])", R"({"targetOs":"windows","mode":"mock","scriptId":null})"},
      {R"(["windows","mock"])",
       "invalid length 2, expected struct StartInstallRequest with 3 elements"},
      {R"(["windows","mock",null,null])", "invalid length 4, expected fewer elements in array"},
      {R"("mock")", R"(invalid type: string "mock", expected struct StartInstallRequest)"},
  };
  expect_table<StartInstallRequest>(cases);
}

TEST(InstallRecords, RemoteInstallAndUninstallCarryTheConnectionAtTopLevel) {
  // In written order the fields are targetOs, host, port, username, authMethod, password and
  // sshPrivateKey. host and username are required and may not be null. The port must fit 16 bits,
  // so 70000 fails, and an unknown key such as remote is ignored.
  const Case install[] = {
      {R"({})", "missing field `host`"},
      {R"({"host":"h"})", "missing field `username`"},
      {R"({"host":"h","username":"u","port":70000})",
       "invalid value: integer `70000`, expected u16"},
      // The port is judged while keys are visited; the missing host only after the last key.
      {R"({"port":"22"})", R"(invalid type: string "22", expected u16)"},
      {R"({"host":null,"username":"u"})", "invalid type: null, expected a string"},
      {R"({"host":"h","username":"u","targetOs":"linux","remote":5})",
       R"({"targetOs":"linux","host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"(["linux","h",22,"u",null,null,null])",
       R"({"targetOs":"linux","host":"h","port":22,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"(["linux","h",22,"u",null,null])",
       "invalid length 6, expected struct StartRemoteInstallRequest with 7 elements"},
      {R"(1)", "invalid type: integer `1`, expected struct StartRemoteInstallRequest"},
  };
  expect_table<StartRemoteInstallRequest>(install);

  // The uninstall array puts the host first and moves targetOs to the end, and it also needs all
  // seven elements.
  const Case uninstall[] = {
      {R"({"username":"u"})", "missing field `host`"},
      {R"({"host":"h"})", "missing field `username`"},
      // The install array puts the target first, so the host text lands on the port.
      {R"(["linux","h",22,"u",null,null,null])", R"(invalid type: string "h", expected u16)"},
      {R"(["h",22,"u",null,null,null,"linux"])",
       R"({"host":"h","port":22,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null,"targetOs":"linux"})"},
      {R"(["h",22,"u",null,null,null])",
       "invalid length 6, expected struct UninstallRemoteTessoranRequest with 7 elements"},
      {R"(null)", "invalid type: null, expected struct UninstallRemoteTessoranRequest"},
  };
  expect_table<UninstallRemoteTessoranRequest>(uninstall);

  // A padded upper-case authMethod still counts as using a private key, and a missing port reads
  // as 22.
  auto read_back = read<UninstallRemoteTessoranRequest>(
      nlohmann::json::parse(R"({"host":"h","username":"u","authMethod":" SSH "})"));
  ASSERT_TRUE(read_back);
  EXPECT_TRUE(read_back->connection().uses_private_key());
  EXPECT_EQ(read_back->connection().port_or_default(), 22);
}

TEST(InstallRecords, PrepareRequests) {
  // ensureGateway must be a real boolean, so the text "false" is refused. remote is a nested
  // connection whose missing keys are written as null, and the array form needs both elements.
  const Case runtime[] = {
      {R"({})", R"({"ensureGateway":null,"remote":null})"},
      {R"({"ensureGateway":"false"})", R"(invalid type: string "false", expected a boolean)"},
      {R"([false,null])", R"({"ensureGateway":false,"remote":null})"},
      {R"([null])",
       "invalid length 1, expected struct PrepareTessoranRuntimeRequest with 2 elements"},
      {R"({"remote":"x"})",
       R"(invalid type: string "x", expected struct RemoteTessoranConnectionRequest)"},
      {R"({"remote":{"host":"h","username":"u"}})",
       R"({"ensureGateway":null,"remote":{"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null}})"},
  };
  expect_table<PrepareTessoranRuntimeRequest>(runtime);

  // An absent ensureGateway means the gateway is ensured; only an explicit false turns it off.
  auto empty = read<PrepareTessoranRuntimeRequest>(nlohmann::json::object());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ensures_gateway());
  auto off =
      read<PrepareTessoranRuntimeRequest>(nlohmann::json::parse(R"({"ensureGateway":false})"));
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->ensures_gateway());

  // providerId is required and may not be null, but an empty text passes; the array form needs all
  // four elements.
  const Case provider[] = {
      {R"({"providerId":""})",
       R"({"providerId":"","pluginId":null,"pluginInstallSpec":null,"remote":null})"},
      {R"({"providerId":"p","pluginId":null,"pluginInstallSpec":"@scope/pkg"})",
       R"({"providerId":"p","pluginId":null,"pluginInstallSpec":"@scope/pkg","remote":null})"},
      {R"({"pluginId":"x"})", "missing field `providerId`"},
      {R"({"providerId":null})", "invalid type: null, expected a string"},
      {R"(["p",null,null])",
       "invalid length 3, expected struct PrepareTessoranProviderRequest with 4 elements"},
  };
  expect_table<PrepareTessoranProviderRequest>(provider);
}

TEST(InstallRecords, UpgradeRequestTakesUpToTwoElements) {
  // An empty or short array of up to two elements is accepted, with missing elements read as null;
  // a third element is refused.
  const Case cases[] = {
      {R"({})", R"({"remote":null,"remoteTargetOs":null})"},
      {R"([])", R"({"remote":null,"remoteTargetOs":null})"},
      {R"([null,"linux"])", R"({"remote":null,"remoteTargetOs":"linux"})"},
      {R"([{"host":"h","username":"u"}])",
       R"({"remote":{"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null},"remoteTargetOs":null})"},
      {R"({"remote":null,"remoteTargetOs":null})", R"({"remote":null,"remoteTargetOs":null})"},
      {R"([null,null,null])", "invalid length 3, expected fewer elements in array"},
      {R"({"remoteTargetOs":5})", "invalid type: integer `5`, expected a string"},
      {R"(true)", "invalid type: boolean `true`, expected struct UpgradeTessoranRuntimeRequest"},
  };
  expect_table<UpgradeTessoranRuntimeRequest>(cases);
}

TEST(InstallRecords, ExecuteInstanceCommandRequest) {
  // command is required and is kept even when it is only spaces; a list in its place is refused as
  // a sequence.
  const Case cases[] = {
      {R"({"remote":null})", "missing field `command`"},
      {R"({"command":"   "})", R"({"command":"   ","remote":null})"},
      {R"(["ls"])",
       "invalid length 1, expected struct ExecuteInstanceCommandRequest with 2 elements"},
      {R"(["ls",null])", R"({"command":"ls","remote":null})"},
      {R"({"command":["ls"]})", "invalid type: sequence, expected a string"},
  };
  expect_table<ExecuteInstanceCommandRequest>(cases);
}

TEST(InstallRecords, AnswersAndPayloadsAreWrittenInTableOrder) {
  // Written keys are renamed to camel case, for example stdout_text becomes stdout and duration_ms
  // becomes durationMs.
  ExecuteInstanceCommandResponse failed{.success = false,
                                        .command = "false",
                                        .shell = "bash",
                                        .platform = "linux",
                                        .exit_code = 1,
                                        .stdout_text = "out",
                                        .stderr_text = "err \"x\"",
                                        .combined_output = "out\nerr \"x\"",
                                        .duration_ms = 12};
  // Fields left unset are written as empty texts and 0, and the exit code as null.
  ExecuteInstanceCommandResponse unknown_exit{.success = true, .command = "true"};

  // Writing escapes double quotes, a line break as \n and a tab as \t, but leaves non-ASCII bytes
  // and the slash as they are. An absent exitCode is written as null, and -1 is kept.
  const std::pair<std::string, std::string> cases[] = {
      {write(failed),
       R"({"success":false,"command":"false","shell":"bash","platform":"linux","exitCode":1,"stdout":"out","stderr":"err \"x\"","combinedOutput":"out\nerr \"x\"","durationMs":12})"},
      {write(unknown_exit),
       R"({"success":true,"command":"true","shell":"","platform":"","exitCode":null,"stdout":"","stderr":"","combinedOutput":"","durationMs":0})"},
      {write(UpgradeTessoranRuntimeResponse{true, "Tessoran upgrade finished.", std::nullopt}),
       R"({"success":true,"message":"Tessoran upgrade finished.","log":null})"},
      {write(StartInstallResponse{"run-1", "linux", "real", "pipeline"}),
       R"({"runId":"run-1","targetOs":"linux","mode":"real","scriptPath":"pipeline"})"},
      {write(PrepareTessoranRuntimeResponse{true, false, "Tessoran runtime is ready."}),
       R"({"runtimeReady":true,"gatewayReady":false,"message":"Tessoran runtime is ready."})"},
      {write(PrepareTessoranProviderResponse{"p", false,
                                             "No additional provider dependencies required."}),
       R"({"providerId":"p","pluginEnabled":false,"message":"No additional provider dependencies required."})"},
      {write(InstallStartedPayload{"run-1", "linux", "mock", "mock://install/linux/pipeline"}),
       R"({"runId":"run-1","targetOs":"linux","mode":"mock","scriptPath":"mock://install/linux/pipeline"})"},
      {write(InstallStepPayload{"run-1", 5, 6, "Tessoran runtime preparation", "success", 100}),
       R"({"runId":"run-1","stepIndex":5,"stepTotal":6,"stepName":"Tessoran runtime preparation","status":"success","progress":100})"},
      {write(InstallLogPayload{"run-1", "stdout", "caf\xC3\xA9\t/ok", "muted"}),
       "{\"runId\":\"run-1\",\"stream\":\"stdout\",\"line\":\"caf\xC3\xA9\\t/"
       "ok\",\"tone\":\"muted\"}"},
      {write(InstallErrorPayload{"run-1", "step failed"}),
       R"({"runId":"run-1","message":"step failed"})"},
      {write(InstallDonePayload{"run-1", false, std::nullopt}),
       R"({"runId":"run-1","success":false,"exitCode":null})"},
      {write(InstallDonePayload{"run-1", false, -1}),
       R"({"runId":"run-1","success":false,"exitCode":-1})"},
  };
  for (const auto& [written, expected] : cases) {
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace studio::records
