/*
 * Builds what is needed to run step scripts: the local temporary folder, the child process for one
 * script, a folder of staged script copies whose lifetime is tied to a StagingFolder object, the
 * remote shell command for a staged script, and a splitter that turns streamed output into lines.
 */
#include "exec/step_scripts.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "exec/program_location.hpp"

namespace studio::exec {

std::filesystem::path local_temp_dir() {
  const char* temp = std::getenv("TMPDIR");
  return (temp != nullptr && *temp != '\0') ? temp : "/tmp";
}

namespace fs = std::filesystem;

std::vector<std::string> powershell_file_args(std::string_view script) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", std::string(script)};
}

ProcessSpec local_step_script_process(std::string_view system_word, const fs::path& script,
                                      const std::optional<fs::path>& working_dir) {
  ProcessSpec spec;
  if (system_word == "windows") {
    spec.program = "powershell";
    spec.args = powershell_file_args(script.string());
  } else {
    spec.program = "/bin/bash";
    spec.args = {script.string()};
  }
  if (working_dir) {
    spec.working_dir = working_dir->string();
  }
  if (auto path = child_path_value()) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  return spec;
}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    // The folder this object held is removed before it takes the other's; the self-check keeps
    // self-assignment from deleting the folder it would keep.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void StagingFolder::remove() {
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
  }
}

Result<StagedScripts> stage_local_step_scripts(std::string_view run_id,
                                               const std::vector<StepScript>& planned,
                                               const fs::path& temp_dir) {
  std::string pattern = (temp_dir / fmt::format("tessoran-installer-{}-XXXXXX", run_id)).string();
  // mkdtemp replaces the X's in the string itself, so pattern then names the created folder.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(fmt::format("failed to create staging directory: {}",
                            std::generic_category().message(errno)));
  }
  // From here on, every failure return destroys staged, whose folder removes itself together with
  // the copies already made.
  StagedScripts staged{StagingFolder(pattern), {}};
  for (const auto& step : planned) {
    if (!step.script.has_filename()) {
      return fail(fmt::format("invalid script path: {}", step.script.string()));
    }
    fs::path destination = staged.folder.path() / step.script.filename();
    std::error_code error;
    // Copies land under their file names only, so two planned scripts with the same name share one
    // destination and the later copy replaces the earlier one.
    fs::copy_file(step.script, destination, fs::copy_options::overwrite_existing, error);
    if (error) {
      return fail(fmt::format("failed to stage script '{}' to '{}': {}", step.script.string(),
                              destination.string(), error.message()));
    }
    staged.steps.push_back({step.title, destination});
  }
  return staged;
}

Result<std::string> remote_step_script_command(std::string_view staging_dir,
                                               std::string_view file_name) {
  for (std::string_view part : {staging_dir, file_name}) {
    if (part.find_first_of("$`\\\"\n\r") != std::string_view::npos) {
      return fail(fmt::format("unsafe remote staging path: {}", part));
    }
  }
  // For example, folder "/tmp/a b" and file "s.sh" give cd "/tmp/a b" && /bin/bash "/tmp/a
  // b/s.sh".
  return fmt::format("cd \"{0}\" && /bin/bash \"{0}/{1}\"", staging_dir, file_name);
}

void ScriptLineSplitter::emit_line(std::string_view line) {
  // A CRLF line that arrives as "ok\r" is emitted as "ok".
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  emit_(line);
}

void ScriptLineSplitter::feed(std::string_view text) {
  std::size_t start = 0;
  // A line that lies within one piece is emitted directly; one that began in an earlier piece is
  // completed in pending_ first. Feeding "ab" and then "c\nd" emits "abc" and keeps "d".
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    if (pending_.empty()) {
      emit_line(text.substr(start, end - start));
    } else {
      pending_.append(text.substr(start, end - start));
      emit_line(pending_);
      pending_.clear();
    }
  }
  pending_.append(text.substr(start));
}

void ScriptLineSplitter::finish() {
  // A stream that ended with a line feed leaves pending_ empty, so no extra blank line is emitted;
  // blank lines between two line feeds are still emitted.
  if (!pending_.empty()) {
    emit_line(pending_);
    pending_.clear();
  }
}

}  // namespace studio::exec
