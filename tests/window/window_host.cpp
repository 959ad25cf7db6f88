// The window with a small command table of its own, so that the window's tests do not depend on
// the whole backend: "greet" answers, every other command is unknown.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "shell/window/embedded_assets.hpp"
#include "shell/window/window.hpp"

using namespace studio::shell;

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    automation |= std::strcmp(argv[i], "--automation") == 0;
  WindowShell shell(generate_app_context(embedded_assets()),
                    [](std::string command, std::string args_json, Settle settle) {
                      auto args = nlohmann::json::parse(args_json);
                      if (command == "greet") {
                        std::string name = args.value("name", "");
                        settle(true, nlohmann::json("Hello, " + name + "!").dump());
                      } else {
                        settle(false, nlohmann::json("Command " + command + " not found").dump());
                      }
                    });
  WindowOptions options{app_data_dir() / "webview", app_cache_dir() / "webview", automation};
  auto ran = shell.run(argc, argv, options);
  std::fflush(nullptr);
  if (!ran) {
    std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
    std::fflush(nullptr);
    _exit(101);
  }
  _exit(0);
}
