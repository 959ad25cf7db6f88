/*
 * Checks the key a server showed during the SSH handshake against an OpenSSH known_hosts file and
 * records it on first contact. `check_known_host` reads the key from the session and locks the
 * file. It then feeds the file's lines one by one into a libssh2 known-host collection and looks
 * up the exact OpenSSH name from `known_host_name`, first for the same key kind and then for any
 * kind. Only when nothing at all is recorded for that name does it add the key to the collection,
 * format it as one OpenSSH line and append it. The file stays locked from reading to appending, so
 * the lookup and the append see the same contents.
 */
#include "ssh/known_hosts.hpp"

#include <fmt/format.h>

#include <memory>

#include "common/text.hpp"
#include "host/files.hpp"
#include "ssh/internal.hpp"

namespace studio::ssh::detail {
namespace {

// Maps the session's host-key type to the known-host key kind used in lookups and additions; an
// unlisted type gives 0, which the caller treats as an unreadable key.
int known_host_key_kind(int hostkey_type) {
  switch (hostkey_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
      return 0;
  }
}

// Deleter that lets `unique_ptr` free the known-host collection on every return path of
// `check_known_host`.
struct HostsFree {
  void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};

std::string io_failure(const std::filesystem::path& file, std::string_view error) {
  return fmt::format("failed to check ssh host key against '{}': {}", file.string(), error);
}

}  // namespace

// For example, ("h", 22) gives "h" and ("h", 2222) gives "[h]:2222".
std::string known_host_name(std::string_view host, std::uint16_t port) {
  if (port == 22)
    return std::string(host);
  return fmt::format("[{}]:{}", host, port);
}

Result<void> check_known_host(LIBSSH2_SESSION* session, std::string_view host, std::uint16_t port,
                              const std::filesystem::path& known_hosts) {
  std::size_t key_length = 0;
  int hostkey_type = 0;
  const char* key = libssh2_session_hostkey(session, &key_length, &hostkey_type);
  int kind = known_host_key_kind(hostkey_type);
  // A key kind of 0 is refused here because passing it to the lookups below would mean "any kind"
  // rather than this key's kind.
  if (key == nullptr || kind == 0) {
    return fail(fmt::format("failed to read the ssh host key: {}", library_error(session)));
  }

  // The folder must exist before the file can be opened; a missing `.ssh` folder is created here.
  auto folder = known_hosts.parent_path();
  if (auto made = host::make_private_dir(folder); !made) {
    return fail(io_failure(folder, made.error()));
  }
  // Opened for appending, so the write below only ever adds to the end and existing lines are
  // never rewritten.
  auto file = host::open_for_appending(known_hosts);
  if (!file) {
    return fail(io_failure(known_hosts, file.error()));
  }
  // Sessions opened at the same time to a new host would otherwise each append a line.
  auto locked = host::FileLock::acquire(*file);
  if (!locked) {
    return fail(io_failure(known_hosts, locked.error()));
  }
  // Read only after the lock is held, so the contents include any line another session appended
  // just before.
  auto read = host::read_all_from_start(*file);
  if (!read) {
    return fail(io_failure(known_hosts, read.error()));
  }
  const std::string& content = *read;

  std::unique_ptr<LIBSSH2_KNOWNHOSTS, HostsFree> hosts(libssh2_knownhost_init(session));
  if (!hosts) {
    return fail(fmt::format("failed to read the ssh host key: {}", library_error(session)));
  }
  // The library's own file reader stops at the first line it cannot parse; reading line by line
  // keeps every later line in force.
  for (std::size_t start = 0; start < content.size();) {
    // The last line may lack a line feed: `find` then gives `npos`, `end` becomes the size, and
    // `start` moves past the end, which stops the loop.
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos)
      end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    // A file written with CRLF endings would otherwise leave a carriage return on the end of the
    // key.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty() || trimmed.front() == '#')
      continue;
    // The result is not checked: a line the library rejects is simply absent from the collection
    // and stays in the file untouched.
    libssh2_knownhost_readline(hosts.get(), line.data(), line.size(),
                               LIBSSH2_KNOWNHOST_FILE_OPENSSH);
  }

  // Only the exact OpenSSH name is looked up: the library would also accept a port-22 entry for
  // another port, which OpenSSH treats as a different host.
  std::string name = known_host_name(host, port);
  // Names are looked up and added unhashed, and keys are passed as the raw bytes the session
  // returned.
  int plain = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
  int same_kind = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, key_length,
                                           plain | kind, nullptr);
  if (same_kind == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
    return {};
  }
  // Key kind 0 compares against recorded keys of every kind: a host known only by another kind of
  // key must not be taken on trust again just because it now shows a new kind.
  int any_kind =
      same_kind == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND
          ? libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, key_length, plain, nullptr)
          : same_kind;
  // A recorded key that differs, whether it is of the same kind or the only recorded key is of
  // another kind, ends up here and refuses the host.
  if (any_kind == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
    return fail(fmt::format(
        "ssh host key verification failed for {}: the server's key does not match the key "
        "recorded in '{}'. The key may have been changed on purpose, or someone may be "
        "intercepting the connection; remove the old entry from that file only if you know "
        "the new key is right.",
        name, known_hosts.string()));
  }
  // Any result other than not-found (for example a library failure) is an error and not a first
  // use.
  if (any_kind != LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
    return fail(fmt::format("failed to check ssh host key against '{}': {}", known_hosts.string(),
                            library_error(session)));
  }

  // Adds the key to the in-memory collection only; `added` points at the new entry so that
  // `writeline` can format just that one.
  libssh2_knownhost* added = nullptr;
  if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, key_length, nullptr, 0,
                             plain | kind, &added) != 0) {
    return fail(fmt::format("failed to record ssh host key in '{}': {}", known_hosts.string(),
                            library_error(session)));
  }
  // 4096 bytes is the space offered for one formatted line; a nonzero return from `writeline` is
  // reported as a failure below.
  std::string line(4096, '\0');
  std::size_t line_length = 0;
  if (libssh2_knownhost_writeline(hosts.get(), added, line.data(), line.size(), &line_length,
                                  LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
    return fail(fmt::format("failed to record ssh host key in '{}': {}", known_hosts.string(),
                            library_error(session)));
  }
  line.resize(line_length);
  // When the file's last line had no line feed, one is put first; for example, contents "h ssh-rsa
  // AAA" get "\nh2 ..." so the new entry starts a line of its own.
  if (!content.empty() && content.back() != '\n')
    line.insert(line.begin(), '\n');
  // This runs while the lock taken above is still in scope, so no other check can append between
  // the read and this write.
  if (auto written = host::write_all(*file, line); !written) {
    return fail(fmt::format("failed to record ssh host key in '{}': {}", known_hosts.string(),
                            written.error()));
  }
  return {};
}

}  // namespace studio::ssh::detail
