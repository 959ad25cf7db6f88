#pragma once

// How the step scripts of the resource folder are staged, run and read. Every script is run
// without arguments and with its standard input empty; both output streams are read as lines;
// exit code 0 is success and anything else a failure.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "host/host.hpp"
#include "ssh/session.hpp"

namespace studio::runtime {

// The arguments after `powershell` for a script file: -NoProfile -ExecutionPolicy Bypass -File
// <script>.
std::vector<std::string> powershell_file_args(std::string_view script);

// The child that runs one script on this machine: PowerShell with the file arguments when the
// system word is "windows", `/bin/bash <script>` otherwise; working folder `working_dir` when
// given; PATH = child_path_value() when that gives a value. The host's runner gives the child an
// empty standard input.
host::ProcessSpec local_step_script_process(
    std::string_view system_word, const std::filesystem::path& script,
    const std::optional<std::filesystem::path>& working_dir);

// A step as planned (the resource script) or as staged (its copy).
struct StepScript {
  std::string title;
  std::filesystem::path script;
};

// A private folder of staged scripts, removed with everything in it when the object goes.
class StagingFolder {
 public:
  StagingFolder() = default;
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder now; a failure is ignored.
  void remove();

 private:
  std::filesystem::path path_;
};

struct StagedScripts {
  StagingFolder folder;
  std::vector<StepScript> steps;  // titles kept, scripts the copies in the folder
};

// Makes a new folder "tessoran-installer-<run id>-XXXXXX" (0700, never one that exists) in this
// machine's temporary folder and copies each planned script into it under its own file name. Fails
// with "failed to create staging directory: {}", "invalid script path: {}" (a path without a file
// name) or "failed to stage script '{}' to '{}': {}" (source, destination, cause); the folder is
// removed again on failure.
Result<StagedScripts> stage_local_step_scripts(std::string_view run_id,
                                               const std::vector<StepScript>& planned);

// The remote command that runs a staged script from its staging folder:
// cd "<folder>" && /bin/bash "<folder>/<file name>". A folder or name holding a character that
// double quotes do not keep literal ($, `, \, ", a line break) is refused with "unsafe remote
// staging path: {}".
Result<std::string> remote_step_script_command(std::string_view staging_dir,
                                               std::string_view file_name);

// Cuts one output stream into lines as it arrives: a line ends at a line feed (the last one may
// end without one), and every carriage return and line feed at its end is removed. Feed it the
// decoded pieces of one stream in order, then finish it. With `trim_last_line`, the text left
// without a line feed at the end is trimmed of white space at both ends (remote runs pad their
// last output with blanks and prompts' line breaks).
class ScriptLineSplitter {
 public:
  using Emit = std::function<void(std::string_view line)>;
  explicit ScriptLineSplitter(Emit emit, bool trim_last_line = false)
      : emit_(std::move(emit)), trim_last_line_(trim_last_line) {}
  void feed(std::string_view text);
  void finish();

 private:
  void emit_line(std::string_view line);
  Emit emit_;
  bool trim_last_line_;
  std::string pending_;
};

// Where each line of a running script goes, with the stream it came on.
using ScriptLineHandler = std::function<void(host::OutputStream stream, std::string_view line)>;

struct LocalScriptExit {
  // 0 is success; 128 + the signal's number for a script a signal ended.
  std::int32_t exit_code = 0;
  // Output still arrived when the drain limit ended the reading (something the script left
  // running holds its output open).
  bool drain_timed_out = false;
};

// Runs the child of `spec` on this machine and hands every output line to `on_line` as it comes,
// on the calling thread and in arrival order; nothing is collected. Fails with the host's text
// when the child cannot be started.
Result<LocalScriptExit> run_local_script_lines(host::ProcessSpec spec,
                                               const ScriptLineHandler& on_line);

inline constexpr std::chrono::seconds kRemoteHeartbeatInterval{25};

// Tells when a step has been silent long enough for a heartbeat line: at least the interval since
// its last output and since the last heartbeat, both counted in whole seconds.
class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SilenceWatch(Clock::time_point start,
                        std::chrono::seconds interval = kRemoteHeartbeatInterval)
      : interval_(interval), last_output_(start), last_beat_(start) {}

  void note_output(Clock::time_point now) { last_output_ = now; }
  // The whole seconds of silence when a heartbeat is due at `now` (and notes it), else nothing.
  std::optional<std::chrono::seconds> heartbeat_due(Clock::time_point now);

 private:
  std::chrono::seconds interval_;
  Clock::time_point last_output_;
  Clock::time_point last_beat_;
};

// Runs a command on the session's host (a staged script, see remote_step_script_command) and
// hands every output line to `on_line` as it comes: decoded as UTF-8 with a character cut between
// two reads kept whole, carriage returns at a line's end removed, the last line trimmed. When
// the command stays silent for the heartbeat interval, `on_silence` is told how long. Answers
// the command's exit status.
Result<std::int32_t> run_remote_script_lines(
    const ssh::SshSession& session, std::string_view command, const ScriptLineHandler& on_line,
    const std::function<void(std::chrono::seconds silent_for)>& on_silence);

}  // namespace studio::runtime
