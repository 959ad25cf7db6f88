/*
 * Drives start-up in a fixed order: make the shell, register the opener and the command
 * dispatcher, build the context on its own thread with the requested stack size, then run the
 * event loop on the calling thread. Each failing step writes one diagnostic line and returns
 * kStartupFailureExit. leave_process flushes the standard streams and ends the process through
 * host::exit_now.
 */
#include "shell/startup.hpp"

#include <cstdio>
#include <exception>
#include <iostream>

#include "host/process.hpp"
#include "host/threads.hpp"

namespace studio::shell {

int run_application(const shell::WindowShellFactory& make_shell,
                    const commands::Dispatcher& dispatcher, StartupOptions options) {
  std::unique_ptr<shell::WindowShell> window = make_shell();
  window->add_opener_plugin(true);
  window->set_invoke_handler(dispatcher);

  bool context_built = false;
  auto thread = host::NativeThread::spawn(
      "create-app-context",
      [&] {
        window->create_context();
        // The flag is set only if create_context returns, so an exception leaves it false; it is
        // read only after the join, so it needs no lock.
        context_built = true;
      },
      options.context_stack_bytes);
  if (!thread) {
    host::write_diagnostic_line("unable to create thread with 8MiB stack: " + thread.error());
    return kStartupFailureExit;
  }
  // The join ensures the context is fully built before run uses it.
  thread->join();
  if (!context_built) {
    // The thread has already reported its own failure.
    host::write_diagnostic_line("the generated application context failed during creation");
    return kStartupFailureExit;
  }

  auto ran = window->run();
  if (!ran) {
    host::write_diagnostic_line("running the application failed: " + ran.error());
    return kStartupFailureExit;
  }
  return 0;
}

void leave_process(int exit_code) {
  std::cout.flush();
  std::cerr.flush();
  host::exit_now(exit_code);
}

}  // namespace studio::shell
