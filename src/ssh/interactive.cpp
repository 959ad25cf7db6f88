/*
 * Drives one command on a remote pseudo-terminal through the channel that InteractiveCommand owns.
 * start must open the channel, then prepare the terminal, then start the command, because the
 * server fixes how the streams travel when the command starts. read_available and write each make
 * non-blocking libssh2 calls through try_call, so other commands on the shared session run between
 * them. wait_closed and exit_status end the exchange through the shared channel helpers.
 */
#include "ssh/interactive.hpp"

#include <fmt/format.h>

#include "ssh/internal.hpp"

namespace studio::ssh {

using detail::Clock;
using detail::judge;
using detail::Try;

InteractiveCommand::InteractiveCommand(std::unique_ptr<detail::Channel> channel)
    : channel_(std::move(channel)) {}

InteractiveCommand::InteractiveCommand(InteractiveCommand&&) noexcept = default;

InteractiveCommand::~InteractiveCommand() = default;

Result<InteractiveCommand> InteractiveCommand::start(const SshSession& session,
                                                     std::string_view command,
                                                     std::string_view start_failure_prefix) {
  auto channel = detail::open_channel(session.state());
  if (!channel) {
    return fail(channel.error());
  }
  if (auto terminal = detail::prepare_pty(**channel); !terminal) {
    return fail(terminal.error());
  }
  if (auto started = detail::exec_command(**channel, command); !started) {
    return fail(fmt::format("{}{}", start_failure_prefix, started.error()));
  }
  return InteractiveCommand(std::move(*channel));
}

Result<std::size_t> InteractiveCommand::read_available(std::span<char> buffer) {
  auto& state = *channel_->state();
  ssize_t n = 0;
  auto read = detail::try_call(state, detail::deadline_from_now(state), [&](LIBSSH2_SESSION*) {
    n = libssh2_channel_read(channel_->get(), buffer.data(), buffer.size());
    // A zero-byte read counts as done rather than again, so an empty read returns at once instead
    // of waiting for the server.
    return n == 0 ? Try::done : judge(n);
  });
  if (!read) {
    return fail(read.error());
  }
  // Both an EAGAIN try (false) and a zero-byte read mean nothing is there.
  if (!*read || n == 0) {
    // Nothing there: the moment to check that the link still answers.
    if (auto alive = detail::keep_link_alive(state); !alive) {
      return fail(alive.error());
    }
    return 0;
  }
  return static_cast<std::size_t>(n);
}

bool InteractiveCommand::at_end_of_output() {
  std::lock_guard lock(channel_->state()->lock);
  return libssh2_channel_eof(channel_->get()) == 1;
}

Result<void> InteractiveCommand::write(std::string_view bytes) {
  auto& state = *channel_->state();
  // One deadline covers every byte of the call, so partial writes share a single session time-out.
  auto deadline = detail::deadline_from_now(state);
  while (!bytes.empty()) {
    ssize_t n = 0;
    if (!detail::wait_until_writable(state, deadline)) {
      return fail(fmt::format("the remote side took no input within {} ms", state.timeout.count()));
    }
    detail::Heard heard = 0;
    auto written = detail::try_call(
        state, deadline,
        [&](LIBSSH2_SESSION*) {
          n = libssh2_channel_write(channel_->get(), bytes.data(), bytes.size());
          // A zero-byte write is treated as again, so the loop waits for the server instead of
          // spinning on remove_prefix(0).
          return n == 0 ? Try::again : judge(n);
        },
        &heard);
    if (!written) {
      return fail(written.error());
    }
    if (*written) {
      // Writes may be partial: for 10000 bytes, a write that takes 4096 leaves 5904 for the next
      // turn.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return fail(fmt::format("the remote side took no input within {} ms", state.timeout.count()));
    }
    // The `heard` count from this try lets the wait end early when another thread took bytes that
    // may be this channel's.
    detail::wait_for_server(state, heard, left);
  }
  return {};
}

Result<void> InteractiveCommand::wait_closed() {
  return detail::wait_channel_closed(*channel_);
}

Result<std::int32_t> InteractiveCommand::exit_status() {
  return detail::channel_exit_status(*channel_);
}

}  // namespace studio::ssh
