/*
 * Runs the application with the command dispatcher on a window shell built from the arguments,
 * then leaves with its exit code.
 */
#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
  int code =
      studio::shell::run_application([&] { return studio::shell::make_window_shell(argc, argv); },
                                     studio::commands::application_dispatcher());
  studio::shell::leave_process(code);
}
