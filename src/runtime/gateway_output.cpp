/*
 * Works out the time-outs and argument list of a CLI gateway call, and reduces the CLI's printed
 * output to the lines that explain a failure. The call time-out comes from params.timeoutMs. The
 * CLI gets a margin on top of it, capped, and a remote session gets a further margin with a floor,
 * so each outer wait has a margin over the inner one. Error text is normalised, stripped of noise
 * lines, and narrowed to lines holding a known failure phrase whenever any are present.
 */
#include "runtime/gateway_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "common/text.hpp"
#include "runtime/cli_output.hpp"

namespace studio::runtime {

namespace {

// A line is a failure line when it contains any of these phrases anywhere, matched
// case-sensitively.
constexpr std::array<std::string_view, 6> kFailurePhrases = {
    "Gateway call failed",       "gateway timeout after", "web login",
    "provider is not available", "gateway closed",        "timed out",
};

// The session time-out most remote operations use; a gateway call never gets less.
constexpr std::chrono::milliseconds kUsualSessionTimeout{40'000};

// Joins with single line feeds and no trailing one; no lines give an empty string.
std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::string_view line : lines) {
    if (!out.empty()) {
      out += '\n';
    }
    out += line;
  }
  return out;
}

}  // namespace

std::uint64_t gateway_call_timeout_ms(const nlohmann::json& params) {
  if (params.is_object()) {
    auto it = params.find("timeoutMs");
    if (it != params.end()) {
      // Unsigned and non-negative signed integers are accepted. A negative number, a float, a
      // string, a missing key or params that are not an object all fall back to the default.
      if (it->is_number_unsigned()) {
        return it->get<std::uint64_t>();
      }
      if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
      }
    }
  }
  return kGatewayDefaultCallTimeoutMs;
}

std::uint64_t gateway_cli_timeout_ms(const nlohmann::json& params) {
  std::uint64_t call = gateway_call_timeout_ms(params);
  // The margin is added with saturation: a call time-out within the margin of the largest uint64
  // gives the largest value instead of wrapping. Example: a timeoutMs of 2^64-1 yields the cap,
  // not a tiny number.
  std::uint64_t sum = call > std::numeric_limits<std::uint64_t>::max() - kGatewayCliTimeoutMarginMs
                          ? std::numeric_limits<std::uint64_t>::max()
                          : call + kGatewayCliTimeoutMarginMs;
  return std::min(sum, kGatewayCliTimeoutMaxMs);
}

std::chrono::milliseconds gateway_remote_session_timeout(const nlohmann::json& params) {
  // One more margin past the CLI's own limit, so the session outlasts the CLI's wait;
  // kUsualSessionTimeout is the lower bound.
  std::chrono::milliseconds past_cli(gateway_cli_timeout_ms(params) + kGatewayCliTimeoutMarginMs);
  return std::max(past_cli, kUsualSessionTimeout);
}

Result<std::string> serialize_gateway_params(const nlohmann::json& params,
                                             std::string_view failure_prefix) {
  // dump can throw, for example on strings that are not valid UTF-8; the exception's text is
  // returned behind the caller's prefix.
  try {
    return params.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("{}{}", failure_prefix, error.what()));
  }
}

Result<std::vector<std::string>> gateway_call_args(std::string_view method,
                                                   const nlohmann::json& params) {
  auto json = serialize_gateway_params(params, "failed to serialize gateway params: ");
  if (!json) {
    return std::unexpected(json.error());
  }
  // The params travel as a single argument. The timeout given to the CLI is the margin-added
  // value, not timeoutMs itself.
  return std::vector<std::string>{"gateway",
                                  "call",
                                  "--json",
                                  "--timeout",
                                  std::to_string(gateway_cli_timeout_ms(params)),
                                  "--params",
                                  std::move(*json),
                                  std::string(method)};
}

// Only an object with a result member is unwrapped, and a null result is returned as null;
// anything else comes back unchanged.
nlohmann::json unwrap_gateway_result(const nlohmann::json& value) {
  if (value.is_object()) {
    auto it = value.find("result");
    if (it != value.end()) {
      return *it;
    }
  }
  return value;
}

bool is_gateway_failure_line(std::string_view line) {
  return std::any_of(kFailurePhrases.begin(), kFailurePhrases.end(),
                     [&](std::string_view phrase) { return line.find(phrase) != line.npos; });
}

bool is_gateway_noise_line(std::string_view line) {
  std::string_view trimmed = trim_white_space(line);
  // Noise covers plugin log lines, echoes of the call command and registration messages, all
  // matched after trimming.
  return trimmed.starts_with("[plugins]") || trimmed.starts_with("tessoran gateway call ") ||
         trimmed.find(": Registered ") != trimmed.npos;
}

std::vector<std::string_view> collect_meaningful_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : collect_trimmed_lines(text)) {
    if (!is_gateway_noise_line(line)) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string_view> collect_gateway_failure_lines(
    const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> failures;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(failures), is_gateway_failure_line);
  return failures;
}

std::string condense_gateway_error(std::string_view text) {
  // Empty normalised output gives an empty string, which call_gateway_remote replaces with its
  // exit-code text.
  std::string cleaned = normalize_cli_output(text);
  if (cleaned.empty()) {
    return {};
  }
  std::vector<std::string_view> lines = collect_meaningful_output_lines(cleaned);
  // When every line is noise, all trimmed lines are kept instead, so some output is still
  // returned.
  if (lines.empty()) {
    lines = collect_trimmed_lines(cleaned);
  }
  std::vector<std::string_view> failures = collect_gateway_failure_lines(lines);
  // Example: a [plugins] line, a "gateway timeout after 30000ms" line and a stack line give only
  // the timeout line. When no phrase matches, every non-noise line is returned.
  return join_lines(failures.empty() ? lines : failures);
}

std::string combine_remote_gateway_output(std::string_view stdout_text,
                                          std::string_view stderr_text) {
  // Each stream is normalised on its own before join_outputs puts them together.
  return join_outputs(normalize_cli_output(stdout_text), normalize_cli_output(stderr_text));
}

}  // namespace studio::runtime
