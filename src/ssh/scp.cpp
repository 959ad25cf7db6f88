#include "ssh/scp.hpp"

#include <fmt/format.h>

#include <array>

#include "host/files.hpp"
#include "ssh/internal.hpp"

namespace studio::ssh {

using detail::library_error;

namespace {

constexpr std::size_t kPiece = 8192;

}  // namespace

struct ScpUpload::Impl {
  std::shared_ptr<SshSession::State> state;
  LIBSSH2_CHANNEL* channel = nullptr;
  std::uint64_t remaining = 0;
  std::uint64_t size = 0;

  ~Impl() {
    std::lock_guard lock(state->lock);
    libssh2_channel_free(channel);
  }
};

struct ScpDownload::Impl {
  std::shared_ptr<SshSession::State> state;
  LIBSSH2_CHANNEL* channel = nullptr;
  std::uint64_t remaining = 0;
  std::uint64_t size = 0;

  ~Impl() {
    std::lock_guard lock(state->lock);
    libssh2_channel_free(channel);
  }
};

ScpUpload::ScpUpload(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScpUpload::ScpUpload(ScpUpload&&) noexcept = default;
ScpUpload& ScpUpload::operator=(ScpUpload&&) noexcept = default;
ScpUpload::~ScpUpload() = default;

Result<void> ScpUpload::write(std::string_view bytes) {
  if (bytes.size() > impl_->remaining) {
    return fail(fmt::format("more than the announced {} bytes were written", impl_->size));
  }
  std::lock_guard lock(impl_->state->lock);
  while (!bytes.empty()) {
    ssize_t n = libssh2_channel_write(impl_->channel, bytes.data(), bytes.size());
    if (n < 0)
      return fail(library_error(impl_->state->session));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    impl_->remaining -= static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> ScpUpload::finish() {
  if (impl_->remaining != 0) {
    return fail(fmt::format("only {} of {} bytes were written", impl_->size - impl_->remaining,
                            impl_->size));
  }
  std::lock_guard lock(impl_->state->lock);
  LIBSSH2_SESSION* session = impl_->state->session;
  // The byte that ends a file in the copy protocol: without it the receiving side reports the
  // transfer as lost, and its exit status could not tell a good copy from a bad one.
  if (libssh2_channel_write(impl_->channel, "", 1) != 1 ||
      libssh2_channel_send_eof(impl_->channel) != 0 ||
      libssh2_channel_wait_eof(impl_->channel) != 0 ||
      libssh2_channel_wait_closed(impl_->channel) != 0) {
    return fail(library_error(session));
  }
  if (int status = libssh2_channel_get_exit_status(impl_->channel); status != 0) {
    return fail(fmt::format("the remote scp ended with exit code {}", status));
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
  if (impl_->remaining == 0 || buffer.empty())
    return 0;
  std::size_t want = buffer.size();
  if (want > impl_->remaining)
    want = static_cast<std::size_t>(impl_->remaining);
  std::lock_guard lock(impl_->state->lock);
  ssize_t n = libssh2_channel_read(impl_->channel, buffer.data(), want);
  if (n < 0)
    return fail(library_error(impl_->state->session));
  if (n == 0) {
    return fail(fmt::format("the transfer ended after {} of {} bytes",
                            impl_->size - impl_->remaining, impl_->size));
  }
  impl_->remaining -= static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

Result<ScpUpload> open_scp_upload(const SshSession& session, std::string_view remote_path, int mode,
                                  std::uint64_t size) {
  const auto& state = session.state();
  std::string path(remote_path);
  std::lock_guard lock(state->lock);
  LIBSSH2_CHANNEL* channel = libssh2_scp_send64(state->session, path.c_str(), mode & 0777,
                                                static_cast<libssh2_int64_t>(size), 0, 0);
  if (channel == nullptr)
    return fail(library_error(state->session));
  auto impl = std::make_unique<ScpUpload::Impl>();
  impl->state = state;
  impl->channel = channel;
  impl->remaining = impl->size = size;
  return ScpUpload(std::move(impl));
}

Result<ScpDownload> open_scp_download(const SshSession& session, std::string_view remote_path) {
  const auto& state = session.state();
  std::string path(remote_path);
  std::lock_guard lock(state->lock);
  libssh2_struct_stat info{};
  LIBSSH2_CHANNEL* channel = libssh2_scp_recv2(state->session, path.c_str(), &info);
  if (channel == nullptr)
    return fail(library_error(state->session));
  auto impl = std::make_unique<ScpDownload::Impl>();
  impl->state = state;
  impl->channel = channel;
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
  if (auto committed = file->commit(); !committed)
    return failure(committed.error());
  return {};
}

}  // namespace studio::ssh
