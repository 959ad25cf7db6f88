/*
 * Routes a call to its table row. invoke_handler arms the resolver and hands the message to the
 * row's handler with the shared executor. invoke turns an unknown name into "Command <name> not
 * found". invoke_off_caller passes synchronous rows to the executor's run_blocking.
 */
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

namespace studio::commands {

bool Dispatcher::invoke_handler(InvokeMessage message) const {
  const CommandRow* row = table_.find(message.command);
  if (row == nullptr) {
    return false;
  }
  // Should a command ever lose its call without answering, the page still hears back.
  message.resolver.arm(
      row->place == WorkPlace::NamedThread
          ? std::string(row->disconnected_text)
          : fmt::format("{}command {} ended without an answer", row->failure_prefix, row->name));
  row->handler(executor_, std::move(message));
  return true;
}

void Dispatcher::invoke(InvokeMessage message) const {
  // Copied before the message is moved, because invoke_handler consumes it.
  Resolver resolver = message.resolver;
  std::string name = message.command;
  if (!invoke_handler(std::move(message))) {
    resolver.reject_text(command_not_found_text(name));
  }
}

void Dispatcher::invoke_off_caller(InvokeMessage message) const {
  const CommandRow* row = table_.find(message.command);
  // Unknown names are refused at once. Asynchronous rows already spawn their own task.
  if (row == nullptr || row->kind != CommandKind::Synchronous) {
    invoke(std::move(message));
    return;
  }
  // Captures `this`, so the dispatcher must outlive the job. The application dispatcher is never
  // deleted.
  executor_.run_blocking(
      [this, message = std::move(message)]() mutable { invoke(std::move(message)); });
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

const Dispatcher& application_dispatcher() {
  static const Dispatcher* dispatcher = new Dispatcher(command_table(), Executor::shared());
  return *dispatcher;
}

}  // namespace studio::commands
