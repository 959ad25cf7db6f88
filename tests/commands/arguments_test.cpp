// Argument taking and answering, through a table of test commands that echo what they were given.

#include <gtest/gtest.h>

#include "call.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "records/shared.hpp"

namespace studio::commands {
namespace {

using testing::call;
using testing::rejected;
using testing::resolved;

struct ProbeRequest {
  bool ensure_gateway = false;
  std::optional<records::RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "ProbeRequest";
  static constexpr auto fields() {
    return std::tuple{
        records::field("ensureGateway", &ProbeRequest::ensure_gateway, [] { return true; }),
        records::field("remote", &ProbeRequest::remote)};
  }
};

struct ProbeResponse {
  bool ensure_gateway = false;
  std::optional<std::string> host;
  std::string app_data;

  static constexpr std::string_view record_name = "ProbeResponse";
  static constexpr auto fields() {
    return std::tuple{records::field("ensureGateway", &ProbeResponse::ensure_gateway),
                      records::field("host", &ProbeResponse::host),
                      records::field("appData", &ProbeResponse::app_data)};
  }
};

Result<ProbeResponse> echo(const App& app, ProbeRequest request) {
  return ProbeResponse{request.ensure_gateway,
                       request.remote ? std::optional(request.remote->host) : std::nullopt,
                       app.app_data_dir().string()};
}

Result<ProbeResponse> echo_without_app(ProbeRequest request) {
  return echo(App{}, request);
}

const CommandTable& argument_table() {
  static const CommandTable table([] {
    std::vector<CommandRow> rows;
    rows.push_back(sync_command<kAppRequest, ProbeRequest>("sync_required", echo));
    rows.push_back(sync_command<kOptionalRequest, ProbeRequest>("sync_optional", echo_without_app));
    rows.push_back(async_command<kAppRequest, ProbeRequest>("async_required", "failed: ", echo));
    rows.push_back(
        async_command<kAppOptionalRequest, ProbeRequest>("async_optional", "failed: ", echo));
    rows.push_back(async_command<kNothing>("async_nothing", "failed: ", [] {
      return Result<records::CommandOutputResponse>({true, "done", std::nullopt});
    }));
    rows.push_back(sync_command<kNothing>("sync_nothing", [] { return Result<void>{}; }));
    rows.push_back(sync_command<kRequest>("sync_fails", [](AnyValue) -> Result<void> {
      return fail("failed to do the thing: it broke");
    }));
    rows.push_back(
        async_command<kNothing>("async_fails", "failed to run async_fails: ", []() -> Result<void> {
          return fail("failed to do the thing: it broke");
        }));
    rows.push_back(sync_command<kRequest>("sync_pending", pending<>));
    rows.push_back(async_command<kNothing>("async_pending", "failed: ", pending<>));
    return rows;
  }());
  return table;
}

const Dispatcher& dispatcher() {
  static Executor executor(2);
  static const Dispatcher d(argument_table(), executor);
  return d;
}

struct Case {
  std::string label;
  std::string command;
  Payload payload;
  Answer expected;
};

std::string refusal(std::string_view command, std::string_view cause) {
  return invalid_args_text("request", command, cause);
}

TEST(Arguments, TakenAndRefusedAsTheBridgeDoes) {
  App app(AppParts{.app_data_dir = "/data/app"});
  const std::string echo_default = R"({"ensureGateway":true,"host":null,"appData":"/data/app"})";
  const std::string echo_default_no_app =
      R"({"ensureGateway":true,"host":null,"appData":")" + App{}.app_data_dir().string() + "\"}";
  const nlohmann::json remote = {{"host", "10.0.0.2"}, {"username", "root"}};
  const std::vector<Case> cases = {
      {"required present", "sync_required",
       nlohmann::json{{"request", {{"ensureGateway", false}, {"remote", remote}}}},
       resolved(R"({"ensureGateway":false,"host":"10.0.0.2","appData":"/data/app"})")},
      {"required missing", "sync_required", nlohmann::json::object(),
       rejected(refusal("sync_required", missing_key_text("sync_required", "request")))},
      {"required null", "sync_required", nlohmann::json{{"request", nullptr}},
       rejected(refusal("sync_required", "invalid type: null, expected struct ProbeRequest"))},
      {"payload not an object", "sync_required", nlohmann::json::array({1}),
       rejected(refusal("sync_required", "command sync_required missing required key request"))},
      {"bytes payload", "sync_required", RawBytes{{1, 2}},
       rejected(refusal("sync_required",
                        "command sync_required expected a value for key request but the IPC "
                        "call used a bytes payload"))},
      {"reader failure inside the record", "async_required",
       nlohmann::json{{"request", {{"remote", {{"host", "h"}}}}}},
       rejected(refusal("async_required", "missing field `username`"))},
      {"async required missing", "async_required", nlohmann::json::object(),
       rejected(refusal("async_required", missing_key_text("async_required", "request")))},
      {"optional absent", "async_optional", nlohmann::json::object(), resolved(echo_default)},
      {"optional null", "async_optional", nlohmann::json{{"request", nullptr}},
       resolved(echo_default)},
      {"optional empty", "async_optional", nlohmann::json{{"request", nlohmann::json::object()}},
       resolved(echo_default)},
      {"optional without object payload", "sync_optional", nlohmann::json(nullptr),
       resolved(echo_default_no_app)},
      {"optional wrong kind", "async_optional", nlohmann::json{{"request", 5}},
       rejected(
           refusal("async_optional", "invalid type: integer `5`, expected struct ProbeRequest"))},
      {"optional bytes payload", "sync_optional", RawBytes{},
       rejected(refusal("sync_optional",
                        "command sync_optional expected a value for key request but the IPC call "
                        "used a bytes payload"))},
      {"no request ignores arguments", "async_nothing",
       nlohmann::json{{"request", 5}, {"other", "x"}},
       resolved(R"({"success":true,"message":"done","output":null})")},
      {"no request ignores a bytes payload", "sync_nothing", RawBytes{{7}}, resolved("null")},
      {"work error unchanged (sync)", "sync_fails", nlohmann::json{{"request", 1}},
       rejected("failed to do the thing: it broke")},
      {"work error unchanged (async, no prefix)", "async_fails", nlohmann::json::object(),
       rejected("failed to do the thing: it broke")},
      {"pending after the argument was taken", "sync_pending", nlohmann::json{{"request", {}}},
       rejected("sync_pending is not available yet")},
      {"pending still checks the argument", "sync_pending", nlohmann::json::object(),
       rejected(refusal("sync_pending", missing_key_text("sync_pending", "request")))},
      {"pending async", "async_pending", nlohmann::json::object(),
       rejected("async_pending is not available yet")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(call(dispatcher(), c.command, c.payload, app), c.expected);
  }
}

TEST(Arguments, GreetTakesItsNameArgument) {
  const auto& d = application_dispatcher();
  EXPECT_EQ(call(d, "greet", nlohmann::json{{"name", ""}, {"request", 1}}),
            resolved("\"Hello, ! You've been greeted from C++!\""));
  EXPECT_EQ(call(d, "greet", nlohmann::json{{"name", "Zoë \"Z\""}}),
            resolved("\"Hello, Zoë \\\"Z\\\"! You've been greeted from C++!\""));
  EXPECT_EQ(call(d, "greet", nlohmann::json::object()),
            rejected("invalid args `name` for command `greet`: command greet missing required "
                     "key name"));
  EXPECT_EQ(call(d, "greet", nlohmann::json{{"name", 5}}),
            rejected("invalid args `name` for command `greet`: invalid type: integer `5`, "
                     "expected a string"));
  EXPECT_EQ(call(d, "greet", RawBytes{}),
            rejected("invalid args `name` for command `greet`: command greet expected a value "
                     "for key name but the IPC call used a bytes payload"));
}

}  // namespace
}  // namespace studio::commands
