#pragma once

// Program start-up: assemble the shell, build the application context on a thread with a large
// stack, then hand the main thread to the shell's event loop.

#include <cstddef>

#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"

namespace studio::shell {

inline constexpr int kStartupFailureExit = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct StartupOptions {
  std::size_t context_stack_bytes = kContextThreadStack;
};

// Runs the whole start-up sequence and the event loop. Returns 0 once the event loop has ended,
// or 101 after writing one report to standard error when any step fails.
int run_application(const shell::WindowShellFactory& make_shell,
                    const commands::Dispatcher& dispatcher, StartupOptions options = {});

// Flushes the standard streams and ends the process at once, without running static destructors
// that detached workers and process-wide stores could still be using.
[[noreturn]] void leave_process(int exit_code);

}  // namespace studio::shell
