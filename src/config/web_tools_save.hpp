#pragma once

// Saving a web-search tool: /tools/web/search names it, its settings go to its plugin entry's
// config.webSearch, and the one tool that also fetches pages (firecrawl) gets
// /tools/web/fetch/firecrawl. On this machine or on the instance's remote host.

#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/config_records.hpp"
#include "records/shared.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

// The edit of the document (an object) for tool `tool_id` (trimmed, well formed) with its usable
// settings. Fails with "unsupported tool provider '<id>'", changing nothing, when the runtime
// knows no such tool. A setting key that starts with the tool id and a "." loses that prefix; the
// rest, split at ".", is the path inside webSearch; values go through setting_text_to_json_value.
Result<void> apply_tools_save(runtime::TessoranConfig& config, std::string_view tool_id,
                              const std::vector<records::SaveChannelSetting>& settings);

// The whole save. The id is checked before anything is touched ("providerId is required",
// "providerId contains unsupported characters"); an unknown tool is refused after the document
// has been read, so on this machine the backup copy is made and the file is left as it was.
Result<records::SaveProviderConfigResponse> save_tools_config(
    const records::SaveToolsConfigRequest& request);

}  // namespace studio::config
