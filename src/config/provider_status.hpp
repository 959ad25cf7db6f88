#pragma once

// The local provider status: for each model provider, channel and web-search tool the interface
// knows, whether this machine's runtime configuration makes it usable ("success"), does not
// mention it ("pending") or holds it incomplete or contradictory ("error").

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/config_records.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

// An environment variable's value, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The environment of this process, through the host.
EnvLookup process_env_lookup();

// The status word of each kind for one document. A tool's key may also come from its environment
// variables (XAI_API_KEY for grok, KIMI_API_KEY or MOONSHOT_API_KEY for kimi, ...); a variable
// counts when it is set, valid UTF-8 and not blank. Blank ids get no entry; ids with other
// characters than ASCII letters, digits, "-", "." and "_" are "error".
std::string model_provider_status(const runtime::TessoranConfig& config, std::string_view id);
std::string channel_status(const runtime::TessoranConfig& config, std::string_view id);
std::string web_search_tool_status(const runtime::TessoranConfig& config, std::string_view id,
                                   const EnvLookup& env);

// The three maps for the requested ids (keys: the ids trimmed).
records::LocalProviderStatusResponse build_provider_status(
    const runtime::TessoranConfig& config, const records::LoadLocalProviderStatusRequest& request,
    const EnvLookup& env, std::string config_path, bool config_exists);

// The status of this machine's runtime: a missing file counts as {}; a home that cannot be found
// or a file that cannot be read or parsed answers the reader's text.
Result<records::LocalProviderStatusResponse> load_local_provider_status(
    const records::LoadLocalProviderStatusRequest& request,
    const EnvLookup& env = process_env_lookup());

}  // namespace studio::config
