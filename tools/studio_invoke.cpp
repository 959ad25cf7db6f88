// studio-invoke COMMAND [ARGS_JSON] [--wait-ms N] [test doors]
// studio-invoke --stdin [--wait-ms N] [test doors]
//
// Runs commands through the application's dispatcher without a window. Every event is printed as
// "event <name> <payload-json>" the moment it is emitted; each call ends with "answer <json>" or
// "error <json-string>". --wait-ms keeps listening N ms after the (last) answer so that a
// background run's events are seen.
//
// With --stdin, one call per line is read and run as soon as it is read, its answer flushed before
// the next line is read, so that sessions living in this process can be driven by hand:
//   COMMAND [ARGS_JSON]             one call
//   sleep MS                        a pause
//   poll MS COMMAND ARGS_JSON       the call again every MS until its answer holds "finished": true
//                                   or it fails; every answer is printed
// A JSON string "@field" anywhere in ARGS_JSON stands for that member of the latest answer that
// is an object.
// Blank lines and lines starting with "#" are skipped. The exit code is that of the last call: 0
// for an answer, 1 for an error.
//
// Test doors (non-release builds only) point outside services at local stand-ins; see
// studio_invoke_doors.cpp.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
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
#include "studio_invoke_doors.hpp"

namespace {

using studio::commands::Answer;

constexpr int kUsageExit = 2;

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Prints events until closed; after that nothing more may follow the last answer line.
class StdoutEventSink final : public studio::EventSink {
 public:
  void emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    if (open_) {
      write_line("event " + std::string(event) + " " + std::string(payload_json));
    }
  }

  void print(const std::string& line) {
    std::lock_guard lock(mutex_);
    write_line(line);
  }

  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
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
               "studio-invoke: %.*s\nusage: studio-invoke COMMAND [ARGS_JSON] [--wait-ms N] "
               "[test doors]\n       studio-invoke --stdin [--wait-ms N] [test doors]\n",
               static_cast<int>(problem.size()), problem.data());
  studio::shell::leave_process(kUsageExit);
}

std::string answer_line(const Answer& answer) {
  return (answer.ok ? "answer " : "error ") + answer.json;
}

Answer call(const studio::App& app, const std::string& command, nlohmann::json args) {
  auto answered = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = answered->get_future();
  studio::commands::Resolver resolver([answered](Answer a) { answered->set_value(std::move(a)); });
  studio::commands::application_dispatcher().invoke(
      studio::commands::InvokeMessage{command, std::move(args), app, resolver});
  return answer.get();
}

// Replaces every string "@field" by that member of `latest` (left as it is when there is none).
void fill_from_latest(nlohmann::json& value, const nlohmann::json& latest) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > 1 && text.front() == '@' && latest.is_object()) {
      if (auto found = latest.find(text.substr(1)); found != latest.end()) {
        value = *found;
      }
    }
    return;
  }
  if (value.is_structured()) {
    for (auto& child : value) {
      fill_from_latest(child, latest);
    }
  }
}

// The next word of `line` (split at blanks), removed from it.
std::string take_word(std::string_view& line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  std::size_t end = line.find_first_of(" \t");
  std::string word(line.substr(0, end));
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

bool parse_millis(const std::string& text, long& ms) {
  char* end = nullptr;
  ms = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && ms >= 0;
}

bool parse_args(std::string_view text, nlohmann::json& args) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    args = nlohmann::json::object();
    return true;
  }
  args = nlohmann::json::parse(text.substr(start), nullptr, false);
  return !args.is_discarded();
}

// Runs the calls of standard input; answers the exit code of the last one.
int run_lines(const studio::App& app, StdoutEventSink& sink) {
  nlohmann::json latest = nlohmann::json::object();
  int last_exit = 0;
  auto run_call = [&](const std::string& command, nlohmann::json args) -> Answer {
    fill_from_latest(args, latest);
    Answer answer = call(app, command, std::move(args));
    sink.print(answer_line(answer));
    last_exit = answer.ok ? 0 : 1;
    // An answer without fields (null from an input call) leaves the earlier fields to refer to.
    if (auto body = nlohmann::json::parse(answer.json, nullptr, false);
        answer.ok && body.is_object()) {
      latest = std::move(body);
    }
    return answer;
  };
  std::string text;
  while (std::getline(std::cin, text)) {
    std::string_view line = text;
    std::string word = take_word(line);
    if (word.empty() || word.front() == '#') {
      continue;
    }
    long ms = 0;
    if (word == "sleep") {
      if (!parse_millis(take_word(line), ms)) {
        sink.print("error \"sleep needs a number of milliseconds\"");
        last_exit = kUsageExit;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      continue;
    }
    nlohmann::json args;
    if (word == "poll") {
      std::string command;
      if (!parse_millis(take_word(line), ms) || (command = take_word(line)).empty() ||
          !parse_args(line, args)) {
        sink.print("error \"poll needs MS COMMAND ARGS_JSON\"");
        last_exit = kUsageExit;
        continue;
      }
      for (;;) {
        Answer answer = run_call(command, args);
        if (!answer.ok) {
          break;
        }
        auto body = nlohmann::json::parse(answer.json, nullptr, false);
        if (body.is_object() && body.value("finished", false) == true) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
      continue;
    }
    if (!parse_args(line, args)) {
      sink.print("error \"ARGS_JSON is not valid JSON\"");
      last_exit = kUsageExit;
      continue;
    }
    run_call(word, std::move(args));
  }
  return last_exit;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::string args_text = "{}";
  bool have_command = false;
  bool have_args = false;
  bool from_stdin = false;
  long wait_ms = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--wait-ms") {
      if (i + 1 >= argc || !parse_millis(argv[i + 1], wait_ms)) {
        usage("--wait-ms needs a number of milliseconds");
      }
      ++i;
    } else if (arg == "--stdin") {
      from_stdin = true;
    } else if (const auto* door = studio::invoke::find_test_door(arg)) {
      if (i + 1 >= argc) {
        usage(std::string(arg) + " needs a value");
      }
      if (auto opened = door->open(argv[++i]); !opened) {
        usage(std::string(arg) + ": " + opened.error());
      }
    } else if (arg.starts_with("--")) {
      usage("unknown option " + std::string(arg));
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
  if (from_stdin == have_command) {
    usage(from_stdin ? "--stdin takes its calls from standard input, not the command line"
                     : "no command given");
  }

  auto sink = std::make_shared<StdoutEventSink>();
  studio::App app(studio::AppParts{.events = sink});

  if (from_stdin) {
    int code = run_lines(app, *sink);
    if (wait_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    sink->close();
    studio::shell::leave_process(code);
  }

  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded()) {
    usage("ARGS_JSON is not valid JSON");
  }
  Answer result = call(app, command, std::move(args));
  if (wait_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  sink->close_with(answer_line(result));
  studio::shell::leave_process(result.ok ? 0 : 1);
}
