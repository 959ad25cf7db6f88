// The program's window shell. The GTK window is not part of this build yet, so the shell reports
// that it cannot run and start-up ends the program with its failure report.

#include "shell/shell.hpp"

namespace studio::shell {

namespace {

class UnavailableWindowShell final : public WindowShell {
 public:
  void add_opener_plugin(bool) override {}
  void set_invoke_handler(const commands::Dispatcher&) override {}
  void create_context() override {}
  Result<void> run() override { return fail("no window is built into this program"); }
};

}  // namespace

std::unique_ptr<WindowShell> make_window_shell() {
  return std::make_unique<UnavailableWindowShell>();
}

}  // namespace studio::shell
