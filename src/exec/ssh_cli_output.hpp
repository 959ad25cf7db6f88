#pragma once

#include <string>
#include <string_view>

namespace studio::exec::ssh_detail {

// The runtime CLI's output as shown to users: terminal control sequences removed, carriage
// returns made line breaks, each line trimmed, blank lines dropped, lines joined by "\n".
std::string clean_cli_output(std::string_view text);

}  // namespace studio::exec::ssh_detail
