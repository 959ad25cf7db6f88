#pragma once

// An instance of the runtime: the one on this machine, or one on a remote host reached over SSH.
// Features act on an instance through these calls and never choose between the two sides by
// hand; each side keeps its own texts, as the callers' users know them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "records/shared.hpp"
#include "runtime/config_document.hpp"
#include "runtime/config_write.hpp"
#include "runtime/step_scripts.hpp"

namespace studio::runtime {

class Instance {
 public:
  using Connection = records::RemoteTessoranConnectionRequest;

  // The runtime on this machine.
  static Instance local() { return Instance(std::nullopt); }
  // The runtime on the host `connection` reaches.
  static Instance remote(Connection connection) { return Instance(std::move(connection)); }
  // The instance a request names: its `remote` member when present, else this machine.
  static Instance of(const std::optional<Connection>& remote) { return Instance(remote); }

  bool is_remote() const { return remote_.has_value(); }
  // The connection of a remote instance; nothing for this machine.
  const std::optional<Connection>& connection() const { return remote_; }

  // Runs `on_this_machine()` or `on_host(connection)`, whichever side the instance is on. For
  // the work whose steps differ between the sides beyond the calls below.
  template <class Local, class Remote>
  auto choose(Local&& on_this_machine, Remote&& on_host) const {
    return remote_ ? std::forward<Remote>(on_host)(*remote_)
                   : std::forward<Local>(on_this_machine)();
  }

  // The runtime CLI with `args` (never quoted by the caller), answering its cleaned output.
  // Here: run_local_tessoran_cli's texts. Remotely: a session of `session_timeout`, each argument
  // one shell word, and run_remote_tessoran_cli's texts.
  Result<std::string> run_cli(
      const std::vector<std::string>& args,
      std::chrono::seconds session_timeout = std::chrono::seconds(40)) const;

  // A call of the gateway's `method` through the runtime CLI, answering the printed value (its
  // `result` member when it has one); the remote session lasts long enough for the call.
  Result<nlohmann::json> call_gateway(std::string_view method, const nlohmann::json& params) const;

  // The configuration document: here read_local_config of the local path; remotely the file's
  // text (absent or blank: {}) through parse_remote_config_text.
  Result<TessoranConfig> read_config() const;

  // The write rule of config_write.hpp on this instance's document.
  Result<ConfigWriteResult> write_config(const ConfigEdit& edit,
                                         const ConfigWriteRule& rule = kSaverWriteRule) const;

  // Runs one step script of the resource folder and hands every output line to `on_line` as it
  // comes. Here the script runs in place with bash (PowerShell on Windows); remotely it is staged
  // into a private folder on the host (named after `staging_id`), run from there on a session of
  // the long time-out with `on_silence` told of every silent stretch, and the folder removed
  // whatever happens. Answers the script's exit code; a failure to start, stage or connect is the
  // error text. `ran_at`, when given, receives where the script runs before it starts: its own
  // path here, the staged copy's path on the host (gone again when this returns).
  Result<std::int32_t> run_step_script(
      const std::filesystem::path& script, std::string_view staging_id,
      const ScriptLineHandler& on_line,
      const std::function<void(std::chrono::seconds silent_for)>& on_silence = {},
      std::string* ran_at = nullptr) const;

 private:
  explicit Instance(std::optional<Connection> remote) : remote_(std::move(remote)) {}
  std::optional<Connection> remote_;
};

}  // namespace studio::runtime
