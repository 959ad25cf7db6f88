#pragma once

// What a gateway call through the runtime CLI needs besides running it: the CLI's arguments and
// time-out derived from the call's parameters, the answer taken out of the printed JSON, and a
// failure shortened to the lines that explain it. Pure functions, callable from any thread.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace studio::runtime {

// The call's own time-out when the parameters carry none (or one that is not a non-negative
// whole number).
inline constexpr std::uint64_t kGatewayDefaultCallTimeoutMs = 10'000;
// Added to the call's time-out for the CLI, which also has to start and connect.
inline constexpr std::uint64_t kGatewayCliTimeoutMarginMs = 15'000;
inline constexpr std::uint64_t kGatewayCliTimeoutMaxMs = 300'000;

// The member `timeoutMs` when it is a non-negative whole number (a text, a negative number or a
// number written with a fraction does not count), else 10000.
std::uint64_t gateway_call_timeout_ms(const nlohmann::json& params);

// The call's time-out plus 15000, at most 300000 (the sum saturates instead of wrapping).
std::uint64_t gateway_cli_timeout_ms(const nlohmann::json& params);

// The SSH session time-out of a remote call: long enough that the CLI's own time-out ends a slow
// call first and its explanation can still be read, and never below the usual 40 seconds.
std::chrono::milliseconds gateway_remote_session_timeout(const nlohmann::json& params);

// The parameters as compact JSON. Fails with `failure_prefix` and the serialiser's message (a
// text holding bytes that are not UTF-8 cannot be written).
Result<std::string> serialize_gateway_params(const nlohmann::json& params,
                                             std::string_view failure_prefix);

// The eight CLI arguments after the program: gateway call --json --timeout <ms> --params <json>
// <method>. Fails with "failed to serialize gateway params: {}".
Result<std::vector<std::string>> gateway_call_args(std::string_view method,
                                                   const nlohmann::json& params);

// The value of the member `result` when `value` is an object that has one (whatever it holds,
// null included); otherwise `value` itself.
nlohmann::json unwrap_gateway_result(const nlohmann::json& value);

// Whether the line holds, with exact case, one of the phrases the CLI uses to explain a failed
// call ("Gateway call failed", "gateway timeout after", "web login", "provider is not available",
// "gateway closed", "timed out").
bool is_gateway_failure_line(std::string_view line);

// Whether the line, trimmed, is log chatter of the CLI: it begins with "[plugins]" or with
// "tessoran gateway call " (the echoed command line), or contains ": Registered ".
bool is_gateway_noise_line(std::string_view line);

// The trimmed, non-empty lines that are not noise lines, in order.
std::vector<std::string_view> collect_meaningful_output_lines(std::string_view text);

// The failure lines among `lines`, in order.
std::vector<std::string_view> collect_gateway_failure_lines(
    const std::vector<std::string_view>& lines);

// A failed call's output shortened to what explains it: the text cleaned (escapes, carriage
// returns, blank lines), the noise lines dropped (all trimmed lines kept when nothing else is
// left), and of those only the failure lines when there are any. Lines are joined by "\n"; an
// output that cleans to nothing gives "".
std::string condense_gateway_error(std::string_view text);

// Standard output and standard error of a remote call, each cleaned, joined as one text: either
// alone when the other is empty, else standard output, "\n", standard error.
std::string combine_remote_gateway_output(std::string_view stdout_text,
                                          std::string_view stderr_text);

}  // namespace studio::runtime
