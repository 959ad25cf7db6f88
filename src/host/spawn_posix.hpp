#pragma once

// What the POSIX sources of the host share to start a child from a ProcessSpec. Only host/ uses it.

#include <spawn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "host/host.hpp"

namespace studio::host::detail {

// Whether the path names something this user may execute that is not a folder.
bool executable_file(const std::string& path);

// How a child is set apart from this program.
enum class ChildGrouping {
  own_session,        // leads a new session: no terminal of ours, none of our signals
  own_process_group,  // a group of its own, so that a kill of the group ends what it started
};

// Starts the child of `spec` (program resolved as resolve_program does, arguments, environment
// changes, working folder) with the file actions `streams` adds for its standard streams, default
// signal dispositions and an empty signal mask whatever this process ignores or blocks. Answers
// the child's id, or the system's error text.
Result<int> spawn_child(const ProcessSpec& spec, ChildGrouping grouping,
                        const std::function<void(posix_spawn_file_actions_t&)>& streams);

// The file that starts: a program given with a "/" as it is, a bare name looked up in the PATH
// the child gets (not this process's), so that a child PATH built from the candidate folders also
// decides which program starts. The system's error text when nothing is found.
Result<std::string> resolve_program(const ProcessSpec& spec);

// The exit code of a wait status: the code, or 128 + the signal number for a signal.
std::uint32_t exit_code_of(int status);

// Host::open_pty of this system (pty_posix.cpp).
Result<std::unique_ptr<PseudoTerminal>> open_posix_pty(TerminalSize size);

// Waits for the child on a thread of its own, so that it never stays a zombie when its holder
// lets it go unwaited.
void reap_in_background(int pid);

}  // namespace studio::host::detail
