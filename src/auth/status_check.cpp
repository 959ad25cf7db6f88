/*
 * Decides whether the runtime holds a usable credential for one provider, either by running its
 * models-status command or by reading its device-auth file, on this machine or over SSH as the
 * request's instance chooses. check_model_auth_status validates and normalises the request, then
 * takes one of two paths. For the copilot provider in token or any mode, it reads the device-auth
 * text and counts the tokens in it. Otherwise it runs the status command, digs the first JSON
 * object out of the possibly noisy output, and grades the provider's entries against the mode.
 * Nothing is written, and failures come back as Result errors.
 */
#include "auth/status_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "auth/login_request.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "host/host.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"
#include "runtime/json5.hpp"
#include "runtime/local_runners.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::auth {

namespace {

using records::CheckModelAuthStatusResponse;
using Json = nlohmann::json;

// Only this provider id, and only in token or any mode, is answered from the device-auth file
// instead of the status document.
constexpr std::string_view kCopilotProvider = "github-copilot";
// The test keeps a missing file from failing the command: the command then exits with status 0 and
// prints nothing, which counts as zero tokens.
constexpr std::string_view kDeviceAuthCommand =
    "if [ -f ~/.tessoran/identity/device-auth.json ]; then cat "
    "~/.tessoran/identity/device-auth.json; fi";

// The end (one past the closing brace) of the object opening at text[at], or npos.
std::size_t object_end(std::string_view text, std::size_t at) {
  // Depth counts braces outside strings. For `{"a":"}"}` starting at 0, the quoted brace is
  // skipped and the final brace at index 8 brings depth back to 0, so 9 is returned.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i + 1;
    }
  }
  // An object still open at the end of the text, such as one cut off mid-output, gives npos.
  return std::string_view::npos;
}

// Parses without exceptions: a discarded value marks malformed text, which becomes an empty
// optional.
std::optional<Json> strict_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

// The text as strict JSON, only when it is an object: the document is one, and a log line's
// small array or number before it must not stand in for it.
std::optional<Json> strict_object(std::string_view text) {
  auto value = strict_json(text);
  if (value && !value->is_object()) {
    return std::nullopt;
  }
  return value;
}

// A JSON pointer path that is absent gives null instead of throwing from at().
const Json* pointed(const Json& document, const char* pointer) {
  Json::json_pointer path(pointer);
  return document.contains(path) ? &document.at(path) : nullptr;
}

// Null, non-string and whitespace-only values all count as blank, so a token of "  " is not
// usable.
bool is_blank_text(const Json* value) {
  return value == nullptr || !value->is_string() ||
         trim_white_space(value->get_ref<const std::string&>()).empty();
}

// A count that is absent, fractional or not a number reads as 0.
std::uint64_t count_at(const Json& entry, const char* pointer) {
  const Json* value = pointed(entry, pointer);
  if (value == nullptr || !value->is_number_integer()) {
    return 0;
  }
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  // Signed values are clamped at zero, so -3 reads as 0 instead of wrapping to a huge unsigned
  // count.
  return value->get<std::int64_t>() < 0 ? 0
                                        : static_cast<std::uint64_t>(value->get<std::int64_t>());
}

// The first element of the array at `pointer` whose `provider` is the id.
const Json* provider_entry(const Json& document, const char* pointer, std::string_view id) {
  // A missing path or a value that is not an array yields null, which callers treat as no entry
  // for this provider.
  const Json* list = pointed(document, pointer);
  if (list == nullptr || !list->is_array()) {
    return nullptr;
  }
  // Elements that are not objects, or that lack a string provider, are skipped; after the first
  // match, later entries with the same id are never looked at.
  for (const Json& entry : *list) {
    if (entry.is_object()) {
      auto provider = entry.find("provider");
      if (provider != entry.end() && provider->is_string() &&
          provider->get_ref<const std::string&>() == id) {
        return &entry;
      }
    }
  }
  return nullptr;
}

// Any positive count is reported with status "ok" and the count itself; zero gives "missing" with
// count 0.
CheckModelAuthStatusResponse device_auth_verdict(std::uint64_t count) {
  if (count >= 1) {
    return {true, "GitHub Copilot device auth token is available.", "ok", count};
  }
  return {false, "GitHub Copilot device auth token is not available yet.", "missing", 0};
}

// Standard error and standard output, each trimmed, the non-empty ones joined (error first).
std::string remote_detail(const ssh::RemoteCommandOutput& output) {
  return runtime::join_outputs(trim_white_space(output.stderr_text),
                               trim_white_space(output.stdout_text));
}

// A new session is opened for each call, and a connection failure's text is passed through
// unchanged.
Result<ssh::RemoteCommandOutput> run_on_host(const records::RemoteTessoranConnectionRequest& remote,
                                             std::string_view command) {
  auto session = ssh::open_ssh_session(remote, ssh::kSshTimeout);
  if (!session) {
    return fail(session.error());
  }
  return ssh::run_remote_command(*session, command);
}

// Both forms give empty text when there is no file, so an absent file becomes a "missing" verdict
// rather than an error.
Result<std::string> device_auth_text(const runtime::Instance& instance) {
  return instance.choose(
      []() -> Result<std::string> {
        // Without HOME there is no folder to look in, so this is an error rather than a missing
        // token.
        auto home = host::current().env("HOME");
        if (!home) {
          return fail("failed to resolve HOME: environment variable not found");
        }
        auto file = host::read_file(std::filesystem::path(*home) / ".tessoran" / "identity" /
                                    "device-auth.json");
        // A read error, an absent file and bytes that are not valid UTF-8 all become empty text,
        // which later counts as zero tokens.
        if (!file || !*file || !is_valid_utf8((*file)->bytes)) {
          return std::string();  // missing or unreadable: no token
        }
        return std::move((*file)->bytes);
      },
      [](const records::RemoteTessoranConnectionRequest& remote) -> Result<std::string> {
        auto output = run_on_host(remote, kDeviceAuthCommand);
        if (!output) {
          return fail(output.error());
        }
        if (output->exit_status != 0) {
          // Only the error stream is told: the output stream may hold the file's secrets.
          std::string_view detail = trim_white_space(output->stderr_text);
          if (detail.empty()) {
            return fail(
                fmt::format("failed to inspect GitHub Copilot device auth status (exit code: {}).",
                            output->exit_status));
          }
          return fail(
              fmt::format("failed to inspect GitHub Copilot device auth status (exit code: {}). {}",
                          output->exit_status, detail));
        }
        return std::move(output->stdout_text);
      });
}

// Unlike the device-auth read, a remote failure here quotes both standard error and standard
// output, trimmed and joined.
Result<std::string> models_status_output(const runtime::Instance& instance) {
  return instance.choose(
      []() -> Result<std::string> {
        // A local failure carries the runner's own error after a fixed prefix.
        auto text = runtime::run_local_tessoran_cli({"models", "status", "--json"});
        if (!text) {
          return fail(fmt::format("failed to run Tessoran models status: {}", text.error()));
        }
        return text;
      },
      [](const records::RemoteTessoranConnectionRequest& remote) -> Result<std::string> {
        auto output = run_on_host(remote, "tessoran models status --json");
        if (!output) {
          return fail(output.error());
        }
        if (output->exit_status != 0) {
          std::string detail = remote_detail(*output);
          if (detail.empty()) {
            return fail(
                fmt::format("Tessoran models status failed (exit code: {}).", output->exit_status));
          }
          return fail(fmt::format("Tessoran models status failed (exit code: {}). {}",
                                  output->exit_status, detail));
        }
        return std::move(output->stdout_text);
      });
}

}  // namespace

// Steps run in this order: ANSI escapes are stripped, U+FEFF bytes are removed, the whole trimmed
// text is tried, and then each "{" in turn.
Result<Json> find_models_status_document(std::string_view output) {
  std::string text = runtime::strip_ansi_escapes(output);
  // Every occurrence of the three-byte UTF-8 form of U+FEFF is erased, wherever it sits, not only
  // at the start.
  for (std::size_t at; (at = text.find("\xEF\xBB\xBF")) != std::string::npos;) {
    text.erase(at, 3);
  }
  std::string_view trimmed = trim_white_space(text);
  if (auto whole = strict_object(trimmed)) {
    return std::move(*whole);
  }
  // Each '{' is a candidate start, including nested ones. In `{bad {"a":1}}` the outer block fails
  // to parse, and the scan moves on until the inner `{"a":1}` succeeds.
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
    std::size_t end = object_end(text, at);
    // An unclosed block cannot be parsed, so the next brace is tried.
    if (end == std::string_view::npos) {
      continue;
    }
    if (auto object = strict_object(std::string_view(text).substr(at, end - at))) {
      return std::move(*object);
    }
  }
  // This point is reached only when no candidate parsed; the trimmed text is parsed again with
  // exceptions so the error carries the parser's own message.
  std::string message;
  try {
    // A whole text that is JSON but no object fails here with the parser's type message.
    (void)Json::parse(trimmed).get<Json::object_t>();
  } catch (const Json::exception& e) {
    message = e.what();
  }
  return fail(fmt::format("failed to parse Tessoran models status JSON: {}", message));
}

// Combines two lists for the provider: the OAuth entry, with its status word and profile array,
// and the counts entry, with numeric oauth and token profile counts.
CheckModelAuthStatusResponse models_status_verdict(const Json& document,
                                                   std::string_view provider_id,
                                                   std::string_view mode) {
  const Json* oauth = provider_entry(document, "/auth/oauth/providers", provider_id);
  const Json* counts = provider_entry(document, "/auth/providers", provider_id);
  std::optional<std::string> status_word;
  std::uint64_t oauth_profiles = 0;
  if (oauth != nullptr) {
    auto status = oauth->find("status");
    // An entry without a string status still counts as present, with status "unknown", which can
    // never be ready.
    status_word = status != oauth->end() && status->is_string() ? status->get<std::string>()
                                                                : std::string("unknown");
    auto profiles = oauth->find("profiles");
    oauth_profiles = profiles != oauth->end() && profiles->is_array() ? profiles->size() : 0;
  }
  std::uint64_t oauth_count = oauth_profiles;
  std::uint64_t token_count = 0;
  if (counts != nullptr) {
    // The larger of the two OAuth figures is reported: with one profile in the OAuth entry and a
    // count of 2, oauth_count is 2.
    oauth_count = std::max(oauth_count, count_at(*counts, "/profiles/oauth"));
    token_count = count_at(*counts, "/profiles/token");
  }
  // The answer is "not found", with status left empty, only when neither list mentions the
  // provider with anything usable.
  if (oauth == nullptr && oauth_count == 0 && token_count == 0) {
    return {false, fmt::format("No auth status found for provider '{}'.", provider_id),
            std::nullopt, 0};
  }
  // With an OAuth entry, readiness needs status "ok" and at least one listed profile, whatever the
  // counts say. Without that entry, any positive OAuth count is enough. For example, status
  // "expired" with 2 profiles is not ready.
  bool oauth_ready =
      oauth != nullptr ? (*status_word == "ok" && oauth_profiles >= 1) : oauth_count >= 1;

  CheckModelAuthStatusResponse verdict;
  std::string_view before;
  if (mode == "oauth") {
    verdict.verified = oauth_ready;
    before = oauth_ready ? "OAuth profile is active" : "OAuth profile is not ready";
    verdict.profile_count = oauth_count;
  } else if (mode == "token") {
    verdict.verified = token_count >= 1;
    before = verdict.verified ? "Token profile is active" : "Token profile is not ready";
    // A failed token check reports 0 profiles, while a failed OAuth check still reports its count.
    verdict.profile_count = verdict.verified ? token_count : 0;
  } else {
    verdict.verified = oauth_ready || token_count >= 1;
    before = verdict.verified ? "Auth profile is active" : "No usable auth profile found";
    // Any mode reports the sum of both counts. With oauth 0 and token 3 the answer is verified,
    // with count 3 and status "ok".
    verdict.profile_count = oauth_count + token_count;
  }
  verdict.message = fmt::format("{} for provider '{}'.", before, provider_id);
  // An OAuth status word is kept even when the verdict differs from it. Without one, only a
  // verified answer gets "ok", and a failed one leaves status unset.
  if (status_word) {
    verdict.status = status_word;
  } else if (verdict.verified) {
    verdict.status = "ok";
  }
  return verdict;
}

// Whitespace-only text holds no token, so it is rejected before either parser runs.
std::uint64_t device_auth_token_count(std::string_view file_text) {
  if (trim_white_space(file_text).empty()) {
    return 0;
  }
  // Strict JSON is tried first, and JSON5 only when that fails.
  std::optional<Json> document = strict_json(file_text);
  if (!document) {
    document = runtime::parse_json5(file_text);
  }
  if (!document) {
    return 0;
  }
  // A non-blank operator token alone settles the answer as 1; the other members are not counted
  // then.
  if (!is_blank_text(pointed(*document, "/tokens/operator/token"))) {
    return 1;
  }
  const Json* tokens = pointed(*document, "/tokens");
  if (tokens == nullptr || !tokens->is_object()) {
    return 0;
  }
  // Counts members of "tokens" whose own "token" is a non-blank string. With one member's token
  // "x" and another's " ", the result is 1.
  return static_cast<std::uint64_t>(
      std::count_if(tokens->begin(), tokens->end(), [](const Json& entry) {
        return entry.is_object() && entry.contains("token") && !is_blank_text(&entry["token"]);
      }));
}

Result<records::CheckModelAuthStatusResponse> check_model_auth_status(
    const records::CheckModelAuthStatusRequest& request) {
  // The provider is trimmed but keeps its case, while the mode is also lower-cased.
  std::string provider(trim_white_space(request.provider_id));
  std::string mode = request.expected_auth_mode
                         ? unicode_lower(trim_white_space(*request.expected_auth_mode))
                         : std::string();
  if (mode.empty()) {
    mode = "oauth";
  }
  // Checks run in this order: blank provider, its characters, then the mode. A request wrong in
  // both provider and mode therefore reports the provider.
  if (provider.empty()) {
    return fail("providerId is required");
  }
  if (!is_plain_request_id(provider)) {
    return fail("providerId contains unsupported characters");
  }
  if (mode != "oauth" && mode != "token" && mode != "any") {
    return fail(fmt::format("expectedAuthMode must be one of oauth|token|any (got '{}')", mode));
  }
  auto instance = runtime::Instance::of(request.remote);
  // Copilot in oauth mode, and every other provider in any mode, goes to the status document
  // instead.
  if (provider == kCopilotProvider && (mode == "token" || mode == "any")) {
    auto text = device_auth_text(instance);
    if (!text) {
      return fail(text.error());
    }
    return device_auth_verdict(device_auth_token_count(*text));
  }
  auto output = models_status_output(instance);
  if (!output) {
    return fail(output.error());
  }
  auto document = find_models_status_document(*output);
  if (!document) {
    return fail(document.error());
  }
  return models_status_verdict(*document, provider, mode);
}

}  // namespace studio::auth
