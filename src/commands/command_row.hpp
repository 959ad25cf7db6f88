#pragma once

// One row of the command table and the builders with which each group declares its rows.
//
// A row is generic over its request record and its work function:
//
//   sync_command<kAppRequest, StartInstallRequest>("start_install", install::start_install)
//   async_command<kRequest, DeleteTessoranAgentRequest>(
//       "delete_tessoran_agent", "failed to delete Tessoran agent: ", config::delete_agent_via_cli)
//
// The work is any callable taking, in this order, `const App&` (when the row takes the app) and the
// request record by value (when it takes one), and returning Result<Response>: a record, void
// (the answer null), std::string (a JSON string) or nlohmann::json. Until a command's work exists
// its row names `pending<Response>`, which answers "<command> is not available yet" after the
// argument has been taken. Until its request record exists, its request type is `AnyValue`: the
// argument is checked for presence only.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "commands/arguments.hpp"
#include "commands/executor.hpp"
#include "commands/invoke.hpp"
#include "common/one_shot.hpp"
#include "common/result.hpp"
#include "host/threads.hpp"
#include "records/record.hpp"

namespace studio::commands {

enum class CommandKind { Synchronous, Asynchronous };
// Where an asynchronous command's work runs.
enum class WorkPlace { CallingThread, BlockingPool, NamedThread };

// What a command takes from the call.
struct Takes {
  bool app = false;
  RequestKind request = RequestKind::None;
};
inline constexpr Takes kNothing{false, RequestKind::None};
inline constexpr Takes kApp{true, RequestKind::None};
inline constexpr Takes kRequest{false, RequestKind::Required};
inline constexpr Takes kAppRequest{true, RequestKind::Required};
inline constexpr Takes kOptionalRequest{false, RequestKind::Optional};
inline constexpr Takes kAppOptionalRequest{true, RequestKind::Optional};
inline constexpr Takes kName{false, RequestKind::Name};

// The request type of a row whose record is not declared yet: any JSON value.
using AnyValue = nlohmann::json;

// The work of a command that is not built yet.
template <class Response = AnyValue>
struct Pending {};
template <class Response = AnyValue>
inline constexpr Pending<Response> pending{};

using Handler = std::function<void(Executor&, InvokeMessage)>;

struct CommandRow {
  std::string_view name;
  CommandKind kind = CommandKind::Synchronous;
  Takes takes;
  WorkPlace place = WorkPlace::CallingThread;
  // Asynchronous commands: what precedes the cause when the work gives no result. For the
  // named-thread commands: what precedes the system's text when the thread cannot start.
  std::string_view failure_prefix;
  // Named-thread commands: the thread's name and the answer when it ends without a result.
  std::string_view thread_name;
  std::string_view disconnected_text;
  Handler handler;
};

// ---------------------------------------------------------------------------------------------
// Answer bodies

// The JSON text that answers a work's success, or its error text unchanged.
template <class Response>
Result<std::string> answer_body(Result<Response> result) {
  if (!result) {
    return fail(std::move(result.error()));
  }
  if constexpr (std::is_void_v<Response>) {
    return std::string("null");
  } else {
    return records::write(*result);
  }
}

inline void answer(const Resolver& resolver, Result<std::string> body) {
  if (body) {
    resolver.resolve(std::move(*body));
  } else {
    resolver.reject_text(body.error());
  }
}

// ---------------------------------------------------------------------------------------------
// Calling the work

template <class Work>
struct PendingResponse {
  using type = void;
  static constexpr bool is_pending = false;
};
template <class Response>
struct PendingResponse<Pending<Response>> {
  using type = Response;
  static constexpr bool is_pending = true;
};

// Turns `pending<R>` into a callable answering "<name> is not available yet"; other work stays.
template <class Work>
auto resolve_work(std::string_view name, Work work) {
  using P = PendingResponse<std::remove_cvref_t<Work>>;
  if constexpr (P::is_pending) {
    return [name](auto&&...) -> Result<typename P::type> {
      return fail(std::string(name) + " is not available yet");
    };
  } else {
    return work;
  }
}

template <Takes T, class Request, class Work>
auto call_work(const Work& work, const App& app, Request&& request) {
  if constexpr (T.app && T.request != RequestKind::None) {
    return work(app, std::move(request));
  } else if constexpr (T.app) {
    return work(app);
  } else if constexpr (T.request != RequestKind::None) {
    return work(std::move(request));
  } else {
    return work();
  }
}

// The request a row reads, or an empty stand-in for rows that take none.
struct NoRequest {};

template <Takes T, class Request>
Result<std::conditional_t<T.request == RequestKind::None, NoRequest, Request>> take_request(
    const InvokeMessage& message) {
  if constexpr (T.request == RequestKind::None) {
    return NoRequest{};
  } else {
    return take_argument<Request>(message.payload, message.command, T.request);
  }
}

template <Takes T, class Request, class Work>
Result<std::string> run_work(const Work& work, const App& app, Request&& request) {
  return answer_body(call_work<T>(work, app, std::forward<Request>(request)));
}

// ---------------------------------------------------------------------------------------------
// Row builders

// A command that runs on the calling thread and answers before it returns.
template <Takes T, class Request = AnyValue, class Work>
CommandRow sync_command(std::string_view name, Work work) {
  auto run = resolve_work(name, std::move(work));
  CommandRow row{name, CommandKind::Synchronous, T, WorkPlace::CallingThread, {}, {}, {}, {}};
  row.handler = [run](Executor&, InvokeMessage message) {
    auto request = take_request<T, Request>(message);
    if (!request) {
      message.resolver.reject_text(request.error());
      return;
    }
    answer(message.resolver, run_work<T>(run, message.app, std::move(*request)));
  };
  return row;
}

// A command that runs as a task: it takes its argument on a task worker, runs its work on the
// blocking pool, and answers `failure_prefix` + the cause when the work gives no result.
template <Takes T, class Request = AnyValue, class Work>
CommandRow async_command(std::string_view name, std::string_view failure_prefix, Work work) {
  auto run = resolve_work(name, std::move(work));
  CommandRow row{
      name, CommandKind::Asynchronous, T, WorkPlace::BlockingPool, failure_prefix, {}, {}, {}};
  row.handler = [run, failure_prefix](Executor& executor, InvokeMessage message) {
    executor.spawn([run, failure_prefix, &executor, message = std::move(message)]() mutable {
      auto request = take_request<T, Request>(message);
      if (!request) {
        message.resolver.reject_text(request.error());
        return;
      }
      executor.spawn_blocking<Result<std::string>>(
          [run, app = message.app, request = std::move(*request)]() mutable {
            return run_work<T>(run, app, std::move(request));
          },
          [resolver = message.resolver, failure_prefix](Joined<Result<std::string>> outcome) {
            if (!outcome) {
              resolver.reject_text(std::string(failure_prefix) + outcome.error().description);
              return;
            }
            answer(resolver, std::move(*outcome));
          });
    });
  };
  return row;
}

// A command whose work runs on a thread of its own, named `thread_name`, handing its result back
// through a one-shot channel. `announce` sees the request before the thread starts.
template <Takes T, class Request = AnyValue, class Work, class Announce>
CommandRow thread_command(std::string_view name, std::string_view thread_name,
                          std::string_view spawn_failure_prefix, std::string_view disconnected_text,
                          Work work, Announce announce) {
  auto run = resolve_work(name, std::move(work));
  CommandRow row{
      name,        CommandKind::Asynchronous, T, WorkPlace::NamedThread, spawn_failure_prefix,
      thread_name, disconnected_text,         {}};
  row.handler = [run, announce, thread_name, spawn_failure_prefix, disconnected_text](
                    Executor& executor, InvokeMessage message) {
    executor.spawn([=, &executor, message = std::move(message)]() mutable {
      auto request = take_request<T, Request>(message);
      if (!request) {
        message.resolver.reject_text(request.error());
        return;
      }
      announce(*request);
      auto [sender, receiver] = OneShot<Result<std::string>>::make();
      auto body = [run, app = message.app, request = std::move(*request),
                   sender = std::make_shared<typename OneShot<Result<std::string>>::Sender>(
                       std::move(sender))]() mutable {
        sender->send(run_work<T>(run, app, std::move(request)));
      };
      auto started = host::NativeThread::spawn_detached(std::string(thread_name), std::move(body));
      if (!started) {
        message.resolver.reject_text(std::string(spawn_failure_prefix) + started.error());
        return;
      }
      // Resumes the task on a worker once the thread has sent its result or ended without one.
      receiver.on_ready([post = executor.poster(), resolver = message.resolver,
                         disconnected_text](std::optional<Result<std::string>> result) {
        post([resolver, disconnected_text, result = std::move(result)]() mutable {
          if (!result) {
            resolver.reject_text(disconnected_text);
            return;
          }
          answer(resolver, std::move(*result));
        });
      });
    });
  };
  return row;
}

// Nothing to announce.
inline constexpr auto no_announcement = [](const auto&) {};

}  // namespace studio::commands
