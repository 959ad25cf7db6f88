#pragma once

// Copying files to and from a remote host over SCP on an open session. The streams move data in
// pieces, never holding a whole file in memory. Failures to open a transfer carry the SSH
// library's text alone, so that each caller can put its own words around it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::ssh {

// One upload: write exactly the announced number of bytes, then `finish`.
class ScpUpload {
 public:
  struct Impl;
  explicit ScpUpload(std::unique_ptr<Impl> impl);
  ScpUpload(ScpUpload&&) noexcept;
  ScpUpload& operator=(ScpUpload&&) noexcept;
  ~ScpUpload();

  // Writes all of `bytes`; more than the announced size in total is refused.
  Result<void> write(std::string_view bytes);
  // Ends the transfer and waits until the server has the file. Fails when fewer bytes than
  // announced were written.
  Result<void> finish();

 private:
  std::unique_ptr<Impl> impl_;
};

// One download: read until `read` answers 0.
class ScpDownload {
 public:
  struct Impl;
  explicit ScpDownload(std::unique_ptr<Impl> impl);
  ScpDownload(ScpDownload&&) noexcept;
  ScpDownload& operator=(ScpDownload&&) noexcept;
  ~ScpDownload();

  // The file's size as the server announced it.
  std::uint64_t size() const;
  // Up to `buffer.size()` bytes of the file; 0 once all of it has been read.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens an upload of `size` bytes to `remote_path` with permission bits `mode` (no times sent).
Result<ScpUpload> open_scp_upload(const SshSession& session, std::string_view remote_path, int mode,
                                  std::uint64_t size);
// Opens a download of `remote_path`.
Result<ScpDownload> open_scp_download(const SshSession& session, std::string_view remote_path);

// The whole local file to `remote_path` in 8 KiB pieces.
// Failures: "failed to upload '<local>' to '<remote>': <cause>".
Result<void> scp_upload_file(const SshSession& session, const std::filesystem::path& local_path,
                             std::string_view remote_path, int mode = 0644);

// The whole remote file into `local_path` (replaced when it exists, made 0600 when new); a
// download that fails part-way removes the partial file.
// Failures: "failed to download '<remote>' to '<local>': <cause>".
Result<void> scp_download_file(const SshSession& session, std::string_view remote_path,
                               const std::filesystem::path& local_path);

}  // namespace studio::ssh
