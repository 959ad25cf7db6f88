// The program's window shell: the GTK window with the command dispatcher behind its bridge.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "app/app.hpp"
#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"
#include "shell/window/embedded_assets.hpp"
#include "shell/window/window.hpp"

namespace studio::shell {
namespace {

// Adapts the app's event sink to the window: each event name and payload is copied into owned
// strings and handed to WebViewWindow::emit, which accepts calls from any thread.
class WindowEvents final : public EventSink {
 public:
  explicit WindowEvents(WebViewWindow& window) : window_(window) {}
  void emit(std::string_view event, std::string_view payload_json) override {
    window_.emit(std::string(event), std::string(payload_json));
  }

 private:
  // Referenced, not owned; the window is a local of run().
  WebViewWindow& window_;
};

class GtkWindowShell final : public WindowShell {
 public:
  GtkWindowShell(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Only records the choice in the options; it takes effect when run() hands them to the window.
  void add_opener_plugin(bool intercept_links) override {
    options_.opener = true;
    options_.intercept_links = intercept_links;
  }

  void set_invoke_handler(const commands::Dispatcher& dispatcher) override {
    dispatcher_ = &dispatcher;
  }

  // Must come before run(), which fails with "the application context was not built" while
  // context_ is empty.
  void create_context() override { context_ = generate_app_context(embedded_assets()); }

  Result<void> run() override {
    if (!context_)
      return fail("the application context was not built");
    std::filesystem::path data = default_app_data_dir();
    if (data.empty())
      return fail("no folder for the application's data: HOME is not set");
    options_.data_dir = data / "webview";
    options_.cache_dir = app_cache_dir() / "webview";
    // Starts at 1 to skip the program name; any argument exactly equal to "--automation" turns
    // automation on, and |= means a later argument can never turn it back off.
    for (int i = 1; i < argc_; ++i) {
      options_.automation |= std::string_view(argv_[i]) == "--automation";
    }

    WebViewWindow window(std::move(*context_),
                         [this](std::string command, std::string args_json, Settle settle) {
                           call(std::move(command), std::move(args_json), std::move(settle));
                         });
    AppParts parts;
    parts.events = std::make_shared<WindowEvents>(window);
    parts.app_data_dir = data;
    // app_ is filled before the event loop starts, so every page command reaching call() finds an
    // App to hand the dispatcher.
    app_.emplace(std::move(parts));
    return window.run(argc_, argv_, options_);
  }

 private:
  // Called on the UI thread. Every command leaves it at once: a synchronous one runs on the
  // blocking pool, an asynchronous one starts its task; each answer is settled on the UI thread.
  void call(std::string command, std::string args_json, Settle settle) {
    commands::Resolver resolver(
        [settle](commands::Answer answer) { settle(answer.ok, std::move(answer.json)); });
    // Without a dispatcher every command is rejected with the not-found text for its name, settled
    // through the same resolver a real answer would use.
    if (dispatcher_ == nullptr) {
      resolver.reject_text(commands::command_not_found_text(command));
      return;
    }
    dispatcher_->invoke_off_caller(
        commands::InvokeMessage{command, nlohmann::json::parse(args_json), *app_, resolver});
  }

  int argc_;
  char** argv_;
  WindowOptions options_;
  const commands::Dispatcher* dispatcher_ = nullptr;
  std::optional<AppContext> context_;
  std::optional<App> app_;
};

}  // namespace

std::unique_ptr<WindowShell> make_window_shell(int argc, char** argv) {
  return std::make_unique<GtkWindowShell>(argc, argv);
}

}  // namespace studio::shell
