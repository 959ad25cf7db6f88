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
  // The opener's facilities, and the page script that hands links meant for another window to it.
  bool opener = true;
  bool intercept_links = true;
  // Lets WebKitWebDriver drive the window. Ignored by builds without automation support.
  bool automation = false;
};

// The one window: a GTK window holding the web view that shows the embedded interface, the
// bridge between page and backend, the opener and the protected storage.
class WebViewWindow {
 public:
  WebViewWindow(AppContext context, CommandHandler commands);
  ~WebViewWindow();

  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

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

// Where the web view keeps its cache: $XDG_CACHE_HOME (or ~/.cache) and the application
// identifier.
std::filesystem::path app_cache_dir();

}  // namespace studio::shell
