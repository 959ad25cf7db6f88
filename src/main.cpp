#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  int code = studio::commands::run_application(
      [&] { return studio::shell::make_window_shell(argc, argv); },
      studio::commands::application_dispatcher());
  studio::commands::leave_process(code);
}
