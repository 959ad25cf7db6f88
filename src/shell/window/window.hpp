#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/app_context.hpp"

namespace studio::shell {

// Settles one page call: `ok` resolves the page's promise with the JSON value, otherwise it is
// rejected with the JSON value (a string for command errors). May be called from any thread, at
// most once; the window answers the page on its UI thread. A settle that is dropped unused
// rejects the call.
using Settle = std::function<void(bool ok, std::string value_json)>;

// Where the page's command calls go. Called on the UI thread; must not block it.
using CommandHandler =
    std::function<void(std::string command, std::string args_json, Settle settle)>;

struct WindowOptions {
  // Folder of the web view's persistent data (local storage and the like).
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // Lets WebKitWebDriver drive the window. Ignored by builds without automation support.
  bool automation = false;
};

// The one window: a GTK window holding the web view that shows the embedded interface, the
// bridge between page and backend, the opener and the protected storage.
class WindowShell {
 public:
  WindowShell(AppContext context, CommandHandler commands);
  ~WindowShell();

  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Opens the window and runs the event loop until the window closes. Fails, with the shell's
  // description, when the window cannot be shown (no display, for one).
  Result<void> run(int& argc, char**& argv, const WindowOptions& options);

  // Hands an event to the page's listeners. Callable from any thread; events emitted while no
  // page is shown are dropped.
  void emit(std::string event, std::string payload_json);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Where the program keeps its per-user data: $XDG_DATA_HOME (or ~/.local/share) and the
// application identifier; the cache likewise under $XDG_CACHE_HOME (or ~/.cache).
std::filesystem::path app_data_dir();
std::filesystem::path app_cache_dir();

}  // namespace studio::shell
