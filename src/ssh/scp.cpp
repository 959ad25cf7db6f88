/*
 * Streams files over SCP on an open session through libssh2 channels that are driven without
 * blocking. `start_transfer` opens a send or receive channel under the session's opening lock.
 * `ScpUpload` and `ScpDownload` then move bytes while counting down the size announced at the
 * start. Every library call goes through `call_until_done`, each with a fresh deadline.
 * `scp_upload_file` and `scp_download_file` join these streams to local files in 8 KiB pieces,
 * wrapping every failure in one text that names both paths.
 */
#include "ssh/scp.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>

#include "host/files.hpp"
#include "ssh/internal.hpp"

namespace studio::ssh {

using detail::judge;
using detail::Try;

namespace {

// Size of the buffer used for each local read and each download read by the whole-file helpers.
constexpr std::size_t kPiece = 8192;

}  // namespace

// `remaining` starts equal to `size` and goes down with each byte written; `finish` requires it to
// reach 0.
struct ScpUpload::Impl {
  std::unique_ptr<detail::Channel> channel;
  std::uint64_t remaining = 0;
  std::uint64_t size = 0;
};

// `size` is the server's announced length; `remaining` counts down as bytes are read, and `read`
// returns 0 once it reaches 0.
struct ScpDownload::Impl {
  std::unique_ptr<detail::Channel> channel;
  std::uint64_t remaining = 0;
  std::uint64_t size = 0;
};

ScpUpload::ScpUpload(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScpUpload::ScpUpload(ScpUpload&&) noexcept = default;
ScpUpload& ScpUpload::operator=(ScpUpload&&) noexcept = default;
ScpUpload::~ScpUpload() = default;

// The check is against the bytes still owed, so several writes may add up to exactly the announced
// size but never more.
Result<void> ScpUpload::write(std::string_view bytes) {
  if (bytes.size() > impl_->remaining) {
    return fail(fmt::format("more than the announced {} bytes were written", impl_->size));
  }
  auto& state = *impl_->channel->state();
  LIBSSH2_CHANNEL* channel = impl_->channel->get();
  while (!bytes.empty()) {
    // Each piece that goes out starts the time-out again: a slow link that moves is not a dead one.
    ssize_t n = 0;
    auto written =
        detail::call_until_done(state, detail::deadline_from_now(state), [&](LIBSSH2_SESSION*) {
          n = libssh2_channel_write(channel, bytes.data(), bytes.size());
          // A write of 0 bytes means the channel had no room, so the call is tried again after
          // waiting.
          return n == 0 ? Try::again : judge(n);
        });
    if (!written)
      return fail(written.error());
    // `n` holds the count from the call that finished, which may be fewer bytes than were offered;
    // the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
    impl_->remaining -= static_cast<std::uint64_t>(n);
  }
  return {};
}

// The steps run in order: the zero byte that ends the file, end of input, the server's end of
// input, channel close, and then the exit status. Each step gets its own deadline.
Result<void> ScpUpload::finish() {
  if (impl_->remaining != 0) {
    return fail(fmt::format("only {} of {} bytes were written", impl_->size - impl_->remaining,
                            impl_->size));
  }
  auto& state = *impl_->channel->state();
  LIBSSH2_CHANNEL* channel = impl_->channel->get();
  // The byte that ends a file in the copy protocol: without it the receiving side reports the
  // transfer as lost, and its exit status could not tell a good copy from a bad one.
  auto step = [&](const std::function<long()>& call) {
    return detail::call_until_done(state, detail::deadline_from_now(state), [&](LIBSSH2_SESSION*) {
      long rc = call();
      return rc == 0 ? Try::again : judge(rc);
    });
  };
  // The single byte "" with a length of 1 is the terminating zero byte that the copy protocol
  // expects after the data.
  if (auto ended = step([&] { return libssh2_channel_write(channel, "", 1); }); !ended)
    return fail(ended.error());
  for (auto call :
       {&libssh2_channel_send_eof, &libssh2_channel_wait_eof, &libssh2_channel_wait_closed}) {
    auto done = detail::call_until_done(state, detail::deadline_from_now(state),
                                        [&](LIBSSH2_SESSION*) { return judge(call(channel)); });
    if (!done)
      return fail(done.error());
  }
  // A missing status and a nonzero status both fail; the nonzero case reports the code, for
  // example "the remote scp ended with exit code 1".
  if (auto status = detail::channel_exit_status(*impl_->channel); !status || *status != 0) {
    return fail(status ? fmt::format("the remote scp ended with exit code {}", *status)
                       : status.error());
  }
  return {};
}

ScpDownload::ScpDownload(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScpDownload::ScpDownload(ScpDownload&&) noexcept = default;
ScpDownload& ScpDownload::operator=(ScpDownload&&) noexcept = default;
ScpDownload::~ScpDownload() = default;

std::uint64_t ScpDownload::size() const {
  return impl_->size;
}

Result<std::size_t> ScpDownload::read(std::span<char> buffer) {
  // After the announced size has been read this reports 0 without calling the library, which is
  // how callers know the download is over.
  if (impl_->remaining == 0 || buffer.empty())
    return 0;
  std::size_t want = buffer.size();
  // Never asks for more than the bytes still owed, so `remaining` cannot go below zero.
  if (want > impl_->remaining)
    want = static_cast<std::size_t>(impl_->remaining);
  auto& state = *impl_->channel->state();
  ssize_t n = 0;
  auto read =
      detail::call_until_done(state, detail::deadline_from_now(state), [&](LIBSSH2_SESSION*) {
        n = libssh2_channel_read(impl_->channel->get(), buffer.data(), want);
        // A 0 read with the channel still open only means no data yet; a 0 read at end of input is
        // left to end the call.
        if (n == 0 && libssh2_channel_eof(impl_->channel->get()) == 0)
          return Try::again;
        return judge(n);
      });
  if (!read) {
    // When keepalives have also gone unanswered, the library's error gets a note that the link
    // went silent.
    if (detail::keepalives_unanswered(state))
      return fail(fmt::format("{} ({})", read.error(), detail::link_lost_text(state)));
    return fail(read.error());
  }
  // A 0 that reaches here means the channel ended before the announced size; for example, after
  // 100 of 300 bytes.
  if (n == 0) {
    return fail(fmt::format("the transfer ended after {} of {} bytes",
                            impl_->size - impl_->remaining, impl_->size));
  }
  impl_->remaining -= static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

namespace {

// Starts a transfer with `start` (libssh2's SCP send or receive), one start at a time on the
// session: libssh2 keeps a start's progress in the session itself.
Result<std::unique_ptr<detail::Channel>> start_transfer(
    const SshSession& session, const std::function<LIBSSH2_CHANNEL*(LIBSSH2_SESSION*)>& start) {
  const auto& state = session.state();
  // The session's opening lock is held for the whole retry loop, because libssh2 keeps a start's
  // progress in the session and two starts would interleave.
  std::lock_guard opening(state->opening);
  LIBSSH2_CHANNEL* channel = nullptr;
  auto started =
      detail::call_until_done(*state, detail::deadline_from_now(*state), [&](LIBSSH2_SESSION* ssh) {
        channel = start(ssh);
        if (channel != nullptr)
          return Try::done;
        // A null channel with EAGAIN means the start is still under way; any other error ends it.
        return libssh2_session_last_errno(ssh) == LIBSSH2_ERROR_EAGAIN ? Try::again : Try::failed;
      });
  if (!started)
    return fail(started.error());
  return std::make_unique<detail::Channel>(state, channel);
}

}  // namespace

Result<ScpUpload> open_scp_upload(const SshSession& session, std::string_view remote_path, int mode,
                                  std::uint64_t size) {
  std::string path(remote_path);
  auto channel = start_transfer(session, [&](LIBSSH2_SESSION* ssh) {
    // Only the permission bits of `mode` are sent, and the two zero times mean no times are sent.
    return libssh2_scp_send64(ssh, path.c_str(), mode & 0777, static_cast<libssh2_int64_t>(size), 0,
                              0);
  });
  if (!channel)
    return fail(channel.error());
  auto impl = std::make_unique<ScpUpload::Impl>();
  impl->channel = std::move(*channel);
  impl->remaining = impl->size = size;
  return ScpUpload(std::move(impl));
}

Result<ScpDownload> open_scp_download(const SshSession& session, std::string_view remote_path) {
  std::string path(remote_path);
  libssh2_struct_stat info{};
  auto channel = start_transfer(
      session, [&](LIBSSH2_SESSION* ssh) { return libssh2_scp_recv2(ssh, path.c_str(), &info); });
  if (!channel)
    return fail(channel.error());
  auto impl = std::make_unique<ScpDownload::Impl>();
  impl->channel = std::move(*channel);
  // The download's length comes from the size the server announced in its reply to the receive
  // request.
  impl->remaining = impl->size = static_cast<std::uint64_t>(info.st_size);
  return ScpDownload(std::move(impl));
}

Result<void> scp_upload_file(const SshSession& session, const std::filesystem::path& local_path,
                             std::string_view remote_path, int mode) {
  auto failure = [&](std::string_view cause) {
    return fail(
        fmt::format("failed to upload '{}' to '{}': {}", local_path.string(), remote_path, cause));
  };
  auto file = host::open_for_reading(local_path);
  if (!file)
    return failure(file.error());
  auto size = host::open_file_size(*file);
  if (!size)
    return failure(size.error());
  auto upload = open_scp_upload(session, remote_path, mode, *size);
  if (!upload)
    return failure(upload.error());
  std::array<char, kPiece> buffer{};
  for (;;) {
    // A read of 0 from the local file ends the loop; `finish` then fails if the file held fewer
    // bytes than its size said at opening.
    auto n = host::read_some(*file, buffer);
    if (!n)
      return failure(n.error());
    if (*n == 0)
      break;
    if (auto written = upload->write({buffer.data(), *n}); !written) {
      return failure(written.error());
    }
  }
  if (auto done = upload->finish(); !done)
    return failure(done.error());
  return {};
}

Result<void> scp_download_file(const SshSession& session, std::string_view remote_path,
                               const std::filesystem::path& local_path) {
  auto failure = [&](std::string_view cause) {
    return fail(fmt::format("failed to download '{}' to '{}': {}", remote_path, local_path.string(),
                            cause));
  };
  auto download = open_scp_download(session, remote_path);
  if (!download)
    return failure(download.error());
  // The file appears under its name only once complete: a failed download leaves no partial
  // file, and an older file of that name survives it.
  auto file = host::PendingFile::create(local_path, 0600);
  if (!file)
    return failure(file.error());
  std::array<char, kPiece> buffer{};
  for (;;) {
    auto n = download->read(buffer);
    if (!n)
      return failure(n.error());
    if (*n == 0)
      break;
    if (auto written = file->write({buffer.data(), *n}); !written)
      return failure(written.error());
  }
  // Commit is the step that puts the file under `local_path`; any failure before it leaves that
  // name as it was.
  if (auto committed = file->commit(); !committed)
    return failure(committed.error());
  return {};
}

}  // namespace studio::ssh
