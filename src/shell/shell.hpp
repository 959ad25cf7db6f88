#pragma once

// The window shell as start-up sees it. The program links the real window (src/shell/window/);
// tests hand start-up a shell of their own.

#include <functional>
#include <memory>

#include "common/result.hpp"

namespace studio::commands {
class Dispatcher;
}

namespace studio::shell {

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Registers the opener ("open_url", "open_path", "reveal_item_in_dir"), with interception of
  // links that leave the page when `intercept_links` is set.
  virtual void add_opener_plugin(bool intercept_links) = 0;

  // Makes `dispatcher` the one handler of the page's command calls. It outlives the shell.
  virtual void set_invoke_handler(const commands::Dispatcher& dispatcher) = 0;

  // Puts the embedded interface files together and builds the application context from them.
  // Called once, on the context-creation thread; an exception means the context failed.
  virtual void create_context() = 0;

  // Builds the application from the context and runs the event loop on the calling thread until
  // the window closes. The error is the shell's description of why it could not run.
  virtual Result<void> run() = 0;
};

using WindowShellFactory = std::function<std::unique_ptr<WindowShell>()>;

// The program's shell with its defaults, given the program's arguments ("--automation" lets
// WebKitWebDriver drive the window in builds that allow it); defined by the program, not by
// studio_core.
std::unique_ptr<WindowShell> make_window_shell(int argc, char** argv);

}  // namespace studio::shell
