// studio-invoke COMMAND [ARGS_JSON] [--wait-ms N]
//
// Runs one command through the application's dispatcher without a window. Every event is printed
// as "event <name> <payload-json>" the moment it is emitted; the last line is "answer <json>"
// (exit 0) or "error <json-string>" (exit 1). --wait-ms keeps listening N ms after the answer came
// so that a background run's events are seen; the answer line still comes last.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke.hpp"
#include "shell/startup.hpp"

namespace {

using studio::commands::Answer;

constexpr int kUsageExit = 2;

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Prints events until closed; after that nothing more may follow the answer line.
class StdoutEventSink final : public studio::EventSink {
 public:
  void emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    if (open_) {
      write_line("event " + std::string(event) + " " + std::string(payload_json));
    }
  }

  void close_with(const std::string& last_line) {
    std::lock_guard lock(mutex_);
    open_ = false;
    write_line(last_line);
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
};

[[noreturn]] void usage(std::string_view problem) {
  std::fprintf(stderr,
               "studio-invoke: %.*s\nusage: studio-invoke COMMAND [ARGS_JSON] [--wait-ms N]\n",
               static_cast<int>(problem.size()), problem.data());
  studio::shell::leave_process(kUsageExit);
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::string args_text = "{}";
  bool have_command = false;
  bool have_args = false;
  long wait_ms = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--wait-ms") {
      if (i + 1 >= argc) {
        usage("--wait-ms needs a number");
      }
      char* end = nullptr;
      wait_ms = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || wait_ms < 0) {
        usage("--wait-ms needs a number of milliseconds");
      }
    } else if (!have_command) {
      command = arg;
      have_command = true;
    } else if (!have_args) {
      args_text = arg;
      have_args = true;
    } else {
      usage("too many arguments");
    }
  }
  if (!have_command) {
    usage("no command given");
  }
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded()) {
    usage("ARGS_JSON is not valid JSON");
  }

  auto sink = std::make_shared<StdoutEventSink>();
  studio::App app(studio::AppParts{.events = sink});

  auto answered = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = answered->get_future();
  studio::commands::Resolver resolver([answered](Answer a) { answered->set_value(std::move(a)); });

  studio::commands::application_dispatcher().invoke(
      studio::commands::InvokeMessage{command, std::move(args), app, resolver});
  Answer result = answer.get();
  if (wait_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  sink->close_with((result.ok ? "answer " : "error ") + result.json);
  studio::shell::leave_process(result.ok ? 0 : 1);
}
