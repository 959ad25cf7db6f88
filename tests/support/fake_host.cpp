/*
 * Implements the test host. Each query first checks this object's own table or override, then
 * falls back to host::native() or to the Host base rules. Process calls are first logged to `runs`
 * under a mutex, then either forwarded to the real host or answered from `start_error` or
 * `answer`. The string constructor switches off environment inheritance and process forwarding,
 * and switches file tables on.
 */
#include "support/fake_host.hpp"

namespace studio::testing {

FakeHost::FakeHost(std::string word)
    : word(std::move(word)), inherit_env(false), file_tables(true), forward_processes(false) {}

std::string_view FakeHost::system_word() const {
  return word ? std::string_view(*word) : host::native().system_word();
}

std::optional<std::string> FakeHost::env(std::string_view name) const {
  if (auto it = vars.find(std::string(name)); it != vars.end()) {
    return it->second;
  }
  // A name present in `vars` wins even when it maps to nullopt, so a test can hide a variable that
  // the real environment has.
  return inherit_env ? host::native().env(name) : std::nullopt;
}

std::optional<std::filesystem::path> FakeHost::home_dir() const {
  return home ? home : Host::home_dir();
}

std::filesystem::path FakeHost::temp_dir() const {
  return temp ? *temp : Host::temp_dir();
}

bool FakeHost::exists(const std::string& path) const {
  if (!file_tables) {
    return host::native().exists(path);
  }
  // With tables on, a path in `links` counts as existing even when its target is not in `files`.
  return files.contains(path) || links.contains(path);
}

bool FakeHost::is_executable_file(const std::string& path) const {
  if (!file_tables) {
    return host::native().is_executable_file(path);
  }
  // A path is executable by default, and only `not_executable` takes that away. A path that does
  // not exist is never executable.
  return exists(path) && !not_executable.contains(path);
}

std::optional<std::string> FakeHost::resolve(const std::string& path) const {
  if (!file_tables) {
    return host::native().resolve(path);
  }
  // A link resolves in one step, and its target is returned as stored without checking that it
  // exists.
  if (auto it = links.find(path); it != links.end()) {
    return it->second;
  }
  return exists(path) ? std::optional(path) : std::nullopt;
}

void FakeHost::record(const host::ProcessSpec& spec) const {
  // The mutex sits behind a shared_ptr because std::mutex cannot be copied. Copies of a FakeHost
  // share the lock, while each copy keeps its own `runs`.
  std::lock_guard lock(*runs_lock_);
  runs.push_back(spec);
}

Result<host::ProcessOutput> FakeHost::run(const host::ProcessSpec& spec) const {
  record(spec);
  if (forward_processes) {
    // `drain_limit` replaces the spec's own value only when it is set; start_detached does not use
    // it.
    if (!drain_limit) {
      return host::native().run(spec);
    }
    host::ProcessSpec changed = spec;
    changed.drain_limit = *drain_limit;
    return host::native().run(changed);
  }
  // This is checked before `answer`, so a non-empty `start_error` refuses the child even when an
  // answer is set.
  if (!start_error.empty()) {
    return fail(start_error);
  }
  return answer;
}

Result<void> FakeHost::start_detached(const host::ProcessSpec& spec) const {
  record(spec);
  if (forward_processes) {
    return host::native().start_detached(spec);
  }
  if (!start_error.empty()) {
    return fail(start_error);
  }
  return {};
}

}  // namespace studio::testing
