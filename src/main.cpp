#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "shell/shell.hpp"

int main() {
  int code = studio::commands::run_application(studio::shell::make_window_shell,
                                               studio::commands::application_dispatcher());
  studio::commands::leave_process(code);
}
