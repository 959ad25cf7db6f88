#pragma once

// The one command handler the bridge calls: matches the name and runs the command, on the calling
// thread when it is synchronous, as a task on the executor when it is asynchronous.

#include <string_view>

#include "commands/command_table.hpp"
#include "commands/executor.hpp"
#include "commands/invoke.hpp"

namespace studio::commands {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, Executor& executor) : table_(table), executor_(executor) {}

  // True when the name is one of the table's commands: the call is then answered exactly once, by
  // the time a synchronous command returns or later by an asynchronous command's task. False
  // otherwise: the message is released unanswered. Safe to call from any thread.
  bool invoke_handler(InvokeMessage message) const;

  // The bridge's side of a call: the handler, and for a name that no command takes the refusal
  // "Command <name> not found".
  void invoke(InvokeMessage message) const;

  // The window's side of a call: like invoke, but a synchronous command runs on the blocking pool
  // instead of the calling thread, so that the window never waits for it and no synchronous
  // command waits behind another one's outside work (a QR wait, a plugin install, a save to a host
  // that does not answer). Writers of one configuration file are kept apart by its lock.
  void invoke_off_caller(InvokeMessage message) const;

  const CommandTable& table() const { return table_; }

 private:
  const CommandTable& table_;
  Executor& executor_;
};

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);

// The application's commands on the process-wide executor.
const Dispatcher& application_dispatcher();

}  // namespace studio::commands
