#include "ssh/interactive.hpp"

#include <fmt/format.h>

#include "ssh/internal.hpp"

namespace studio::ssh {

using detail::library_error;

InteractiveCommand::InteractiveCommand(std::unique_ptr<detail::Channel> channel,
                                       std::unique_lock<std::mutex> lock)
    : channel_(std::move(channel)), lock_(std::move(lock)) {}

InteractiveCommand::InteractiveCommand(InteractiveCommand&&) noexcept = default;

InteractiveCommand::~InteractiveCommand() {
  if (channel_) {
    // The session's other users expect it blocking again.
    libssh2_session_set_blocking(channel_->state()->session, 1);
    channel_.reset();
  }
}

Result<InteractiveCommand> InteractiveCommand::start(const SshSession& session,
                                                     std::string_view command,
                                                     std::string_view start_failure_prefix) {
  const auto& state = session.state();
  std::unique_lock lock(state->lock);
  auto channel = detail::open_channel(state);
  if (!channel) {
    return fail(channel.error());
  }
  LIBSSH2_CHANNEL* raw = (*channel)->get();
  if (auto terminal = detail::prepare_pty(state->session, raw); !terminal) {
    return fail(terminal.error());
  }
  if (auto started = detail::exec_command(state->session, raw, command); !started) {
    return fail(fmt::format("{}{}", start_failure_prefix, started.error()));
  }
  libssh2_session_set_blocking(state->session, 0);
  return InteractiveCommand(std::move(*channel), std::move(lock));
}

Result<std::size_t> InteractiveCommand::read_available(std::span<char> buffer) {
  ssize_t n = libssh2_channel_read(channel_->get(), buffer.data(), buffer.size());
  if (n == LIBSSH2_ERROR_EAGAIN || n == 0) {
    return 0;
  }
  if (n < 0) {
    return fail(library_error(channel_->state()->session));
  }
  return static_cast<std::size_t>(n);
}

bool InteractiveCommand::at_end_of_output() {
  return libssh2_channel_eof(channel_->get()) == 1;
}

Result<void> InteractiveCommand::write(std::string_view bytes) {
  const auto& state = *channel_->state();
  auto deadline = std::chrono::steady_clock::now() + state.timeout;
  while (!bytes.empty()) {
    ssize_t n = libssh2_channel_write(channel_->get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n != LIBSSH2_ERROR_EAGAIN && n != 0) {
      return fail(library_error(state.session));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !detail::wait_for_session(state, left)) {
      return fail(fmt::format("the remote side took no input within {} ms", state.timeout.count()));
    }
  }
  return {};
}

Result<void> InteractiveCommand::wait_closed() {
  LIBSSH2_SESSION* session = channel_->state()->session;
  libssh2_session_set_blocking(session, 1);
  return detail::wait_channel_closed(session, channel_->get());
}

Result<std::int32_t> InteractiveCommand::exit_status() {
  return detail::channel_exit_status(channel_->state()->session, channel_->get());
}

}  // namespace studio::ssh
