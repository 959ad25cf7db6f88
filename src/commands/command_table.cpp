/*
 * Builds the command table once from nine groups and keeps its rows ordered by name_before.
 * Lookups binary-search that order. The constructor aborts on a duplicate name, so a lookup can
 * never have two answers.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace studio::commands {

namespace {

// Shorter names first, so that a lookup compares lengths before any bytes.
bool name_before(std::string_view a, std::string_view b) {
  // For example, "greet" (5 bytes) sorts before "start_install" (13) whatever their bytes.
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return a < b;
}

}  // namespace

CommandTable::CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  // Sorting comes first because adjacent_find only sees duplicates that are adjacent, and find's
  // lower_bound needs this order.
  std::sort(rows_.begin(), rows_.end(),
            [](const CommandRow& a, const CommandRow& b) { return name_before(a.name, b.name); });
  auto twin = std::adjacent_find(rows_.begin(), rows_.end(),
                                 [](const auto& a, const auto& b) { return a.name == b.name; });
  if (twin != rows_.end()) {
    std::fprintf(stderr, "command table: two rows named %.*s\n",
                 static_cast<int>(twin->name.size()), twin->name.data());
    std::abort();
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(
      rows_.begin(), rows_.end(), name,
      [](const CommandRow& row, std::string_view n) { return name_before(row.name, n); });
  // lower_bound gives the first row not before `name`, which may be a different name.
  if (it == rows_.end() || it->name != name) {
    return nullptr;
  }
  return &*it;
}

const CommandTable& command_table() {
  // Built once under the language's thread-safe static initialisation. The order of the groups
  // does not matter because the constructor sorts.
  static const CommandTable* table = [] {
    std::vector<CommandRow> rows;
    for (auto group :
         {greet_commands, install_commands, config_commands, agents_commands, dashboard_commands,
          auth_commands, channels_commands, skills_commands, backups_commands}) {
      auto part = group();
      rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                  std::make_move_iterator(part.end()));
    }
    return new CommandTable(std::move(rows));  // lives as long as the process
  }();
  return *table;
}

}  // namespace studio::commands
