#pragma once

// The runtime's configuration file ~/.tessoran/tessoran.json on a remote host: read as text,
// replaced whole after a backup copy beside it. Parsing and editing are the callers' business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

struct RemoteConfigWriteResult {
  std::string config_path;
  std::optional<std::string> backup_path;  // absent when there was no file to copy
};

// The file's text, trimmed; absent when the file is missing or blank. One session of its own.
Result<std::optional<std::string>> read_remote_config(
    const records::RemoteTessoranConnectionRequest& connection);

// The same for a request that carries the six connection fields at its top level.
template <class Request>
Result<std::optional<std::string>> read_remote_config_for_request(const Request& request) {
  records::RemoteTessoranConnectionRequest connection;
  connection.host = request.host;
  connection.port = request.port;
  connection.username = request.username;
  connection.auth_method = request.auth_method;
  connection.password = request.password;
  connection.ssh_private_key = request.ssh_private_key;
  return read_remote_config(connection);
}

// Replaces the file with `config_text` and one line feed, after copying an existing file to
// "tessoran.backup-<seconds>.json" beside it (never over an earlier copy). The folder is made
// 0700, new files 0600; the script stops at the first step that fails. One session of its own.
Result<RemoteConfigWriteResult> write_remote_config(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view config_text);

// The here-document delimiter for `text` at `millis`: "_X" is added while the text holds it.
std::string remote_config_delimiter(std::string_view text, std::uint64_t millis);

// The whole write script for `config_text` with `delimiter`.
std::string remote_config_write_script(std::string_view config_text, std::string_view delimiter);

// The paths the write script printed; the default path when it printed none.
RemoteConfigWriteResult parse_remote_config_write_output(std::string_view stdout_text);

}  // namespace studio::runtime
