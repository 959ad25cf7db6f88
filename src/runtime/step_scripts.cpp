/*
 * Builds the child process for a step script on this machine, copies planned scripts into a
 * private staging folder, builds the remote command that runs a staged copy, and runs scripts
 * locally or over a session. In both kinds of run, each output stream gets its own
 * ScriptLineSplitter. Local text goes straight into the splitter; remote bytes pass through a
 * UTF-8 decoder first, and a SilenceWatch measures the gaps between outputs to decide when a
 * heartbeat is due. Each splitter is finished after the run, even a failed one, so text without a
 * final line feed is still handed on.
 */
#include "runtime/step_scripts.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "common/text.hpp"
#include "common/utf8_stream.hpp"
#include "host/files.hpp"
#include "runtime/program_location.hpp"
#include "ssh/command.hpp"

namespace studio::runtime {

namespace fs = std::filesystem;

std::vector<std::string> powershell_file_args(std::string_view script) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", std::string(script)};
}

host::ProcessSpec local_step_script_process(std::string_view system_word, const fs::path& script,
                                            const std::optional<fs::path>& working_dir) {
  host::ProcessSpec spec;
  // Only the exact word "windows" picks PowerShell; "macos", "linux" or any other word runs
  // through /bin/bash.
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
  // The self-check keeps the folder from removing itself; remove() comes first so the folder this
  // object held is not left behind, and std::exchange empties the source so its destructor removes
  // nothing.
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void StagingFolder::remove() {
  // An empty path means nothing is owned (default-built or moved-from); clearing it makes a second
  // call and the destructor do nothing.
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
  }
}

Result<StagedScripts> stage_local_step_scripts(std::string_view run_id,
                                               const std::vector<StepScript>& planned) {
  auto folder = host::make_private_temp_dir(host::current().temp_dir(),
                                            fmt::format("tessoran-installer-{}-", run_id));
  if (!folder) {
    return fail(fmt::format("failed to create staging directory: {}", folder.error()));
  }
  // Wrapping the folder at once means every early failure return below destroys `staged` and
  // removes the folder with any copies already made.
  StagedScripts staged{StagingFolder(*folder), {}};
  for (const auto& step : planned) {
    // A path such as "dir/" has no file name to copy under.
    if (!step.script.has_filename()) {
      return fail(fmt::format("invalid script path: {}", step.script.string()));
    }
    // Copies are flattened to their file names, so two planned scripts with the same file name
    // become one copy holding the later one, and both steps point to it.
    fs::path destination = staged.folder.path() / step.script.filename();
    std::error_code error;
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
  // Inside double quotes only these characters stay special; spaces and single quotes are fine.
  // Example: "/tmp/a b" and "x.sh" give cd "/tmp/a b" && /bin/bash "/tmp/a b/x.sh".
  for (std::string_view part : {staging_dir, file_name}) {
    if (part.find_first_of("$`\\\"\n\r") != std::string_view::npos) {
      return fail(fmt::format("unsafe remote staging path: {}", part));
    }
  }
  return fmt::format("cd \"{0}\" && /bin/bash \"{0}/{1}\"", staging_dir, file_name);
}

void ScriptLineSplitter::emit_line(std::string_view line) {
  // Every trailing CR and LF goes, so "done\r" is emitted as "done".
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  emit_(line);
}

// Each line feed ends a line; a piece without one waits in pending_ until a later feed completes
// it. Example: feed("ab") then feed("c\nd") emits "abc" and keeps "d". When nothing is pending,
// the line is emitted straight from `text` without copying.
void ScriptLineSplitter::feed(std::string_view text) {
  std::size_t start = 0;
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
  // In trim mode a tail of only white space is dropped; `last` views `rest`, which stays alive
  // through the emit.
  if (trim_last_line_) {
    std::string rest = std::move(pending_);
    pending_.clear();
    if (std::string_view last = trim_white_space(rest); !last.empty()) {
      emit_(last);
    }
    return;
  }
  // Without trimming, an empty tail emits nothing; otherwise it gets the same trailing CR/LF
  // removal.
  if (!pending_.empty()) {
    emit_line(pending_);
    pending_.clear();
  }
}

Result<LocalScriptExit> run_local_script_lines(host::ProcessSpec spec,
                                               const ScriptLineHandler& on_line) {
  // Lines are handed on as they come and never collected: a script may print without end.
  spec.capture = false;
  // The handlers hold on_line by reference; this is valid because the splitters live only until
  // this function returns.
  auto lines_of = [&on_line](host::OutputStream stream) {
    return ScriptLineSplitter([&on_line, stream](std::string_view line) { on_line(stream, line); });
  };
  ScriptLineSplitter out_lines = lines_of(host::OutputStream::standard_output);
  ScriptLineSplitter err_lines = lines_of(host::OutputStream::standard_error);
  spec.on_text = [&](host::OutputStream stream, std::string_view text) {
    (stream == host::OutputStream::standard_output ? out_lines : err_lines).feed(text);
  };
  auto ran = host::current().run(spec);
  // Finishing before checking the result hands on partial output even when the run failed.
  out_lines.finish();
  err_lines.finish();
  if (!ran) {
    return fail(std::move(ran.error()));
  }
  return LocalScriptExit{static_cast<std::int32_t>(ran->exit_code), ran->drain_timed_out};
}

std::optional<std::chrono::seconds> SilenceWatch::heartbeat_due(Clock::time_point now) {
  using std::chrono::duration_cast;
  // Both gaps are cut to whole seconds and both must reach the interval. With 25 s and output at
  // 0: at 25.4 s it answers 25; at 40 s the last beat is 14 s old, so nothing; at 50.4 s it
  // answers 50.
  const auto silent = duration_cast<std::chrono::seconds>(now - last_output_);
  const auto since_beat = duration_cast<std::chrono::seconds>(now - last_beat_);
  if (silent < interval_ || since_beat < interval_)
    return std::nullopt;
  // Output does not reset last_beat_, so a beat comes again only once both gaps reach the
  // interval.
  last_beat_ = now;
  return silent;
}

Result<std::int32_t> run_remote_script_lines(
    const ssh::SshSession& session, std::string_view command, const ScriptLineHandler& on_line,
    const std::function<void(std::chrono::seconds silent_for)>& on_silence) {
  // One decoder per stream holds a multibyte character cut between two reads until the rest
  // arrives.
  struct Stream {
    Utf8StreamDecoder decoder;
    ScriptLineSplitter lines;
  };
  auto stream_of = [&on_line](host::OutputStream which) {
    return Stream{
        {},
        ScriptLineSplitter([&on_line, which](std::string_view line) { on_line(which, line); },
                           /*trim_last_line=*/true)};
  };
  Stream out = stream_of(host::OutputStream::standard_output);
  Stream err = stream_of(host::OutputStream::standard_error);
  SilenceWatch silence(SilenceWatch::Clock::now());
  auto status = ssh::run_remote_command_streaming(
      session, command,
      [&](ssh::RemoteStream which, std::string_view bytes) {
        // Bytes on either stream count as output for the silence measure.
        silence.note_output(SilenceWatch::Clock::now());
        Stream& stream = which == ssh::RemoteStream::standard_output ? out : err;
        stream.lines.feed(stream.decoder.feed(bytes));
      },
      [&] {
        // Each time the streaming call invokes this callback, it checks whether a heartbeat is due
        // and reports the silence.
        if (auto silent = silence.heartbeat_due(SilenceWatch::Clock::now()))
          on_silence(*silent);
      });
  // What came before a failure is handed on too.
  for (Stream* stream : {&out, &err}) {
    // The decoder's held bytes are flushed into the splitter before finishing it.
    stream->lines.feed(stream->decoder.finish());
    stream->lines.finish();
  }
  if (!status)
    return fail(std::move(status.error()));
  return *status;
}

}  // namespace studio::runtime
