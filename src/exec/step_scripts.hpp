#pragma once

// How the step scripts of the resource folder are staged, run and read. Every script is run
// without arguments and with its standard input empty; both output streams are read as lines;
// exit code 0 is success and anything else a failure.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "exec/host.hpp"

namespace studio::exec {

// The arguments after `powershell` for a script file: -NoProfile -ExecutionPolicy Bypass -File
// <script>.
std::vector<std::string> powershell_file_args(std::string_view script);

// The child that runs one script on this machine: PowerShell with the file arguments when the
// system word is "windows", `/bin/bash <script>` otherwise; working folder `working_dir` when
// given; PATH = child_path_value() when that gives a value. The host's runner gives the child an
// empty standard input.
ProcessSpec local_step_script_process(std::string_view system_word,
                                      const std::filesystem::path& script,
                                      const std::optional<std::filesystem::path>& working_dir);

// This machine's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path local_temp_dir();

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

// Makes a new folder "tessoran-installer-<run id>-XXXXXX" (0700, never one that exists) under
// `temp_dir` and copies each planned script into it under its own file name. Fails with "failed
// to create staging directory: {}", "invalid script path: {}" (a path without a file name) or
// "failed to stage script '{}' to '{}': {}" (source, destination, cause); the folder is removed
// again on failure.
Result<StagedScripts> stage_local_step_scripts(std::string_view run_id,
                                               const std::vector<StepScript>& planned,
                                               const std::filesystem::path& temp_dir);

// The remote command that runs a staged script from its staging folder:
// cd "<folder>" && /bin/bash "<folder>/<file name>". A folder or name holding a character that
// double quotes do not keep literal ($, `, \, ", a line break) is refused with "unsafe remote
// staging path: {}".
Result<std::string> remote_step_script_command(std::string_view staging_dir,
                                               std::string_view file_name);

// Cuts one output stream into lines as it arrives: a line ends at a line feed (the last one may
// end without one), and every carriage return and line feed at its end is removed. Feed it the
// decoded pieces of one stream in order, then finish it.
class ScriptLineSplitter {
 public:
  using Emit = std::function<void(std::string_view line)>;
  explicit ScriptLineSplitter(Emit emit) : emit_(std::move(emit)) {}
  void feed(std::string_view text);
  void finish();

 private:
  void emit_line(std::string_view line);
  Emit emit_;
  std::string pending_;
};

}  // namespace studio::exec
