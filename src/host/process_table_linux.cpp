// The process table as Linux shows it in /proc: the socket tables of /proc/net and each process's
// open descriptors and arguments.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>

#include "host/process_table.hpp"

namespace studio::host {

namespace {

// The state field is hexadecimal; 0A (10) is the kernel's code for a listening TCP socket.
constexpr std::string_view kListenState = "0A";

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so its table simply yields no sockets.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The inodes of the listening sockets on `port` in one of /proc/net/tcp or tcp6, whose lines read
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", addresses as
// hexadecimal "ADDR:PORT".
void collect_listening_inodes(const std::filesystem::path& table, std::uint16_t port,
                              std::set<std::string>& inodes) {
  std::istringstream lines(read_whole(table));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // Lines with fewer than ten fields are skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    // The port follows the last colon, in hexadecimal: "00000000:1F90" gives 0x1F90, port 8080.
    auto colon = local.rfind(':');
    if (state != kListenState || colon == std::string::npos) {
      continue;
    }
    unsigned value = 0;
    std::string_view hex = std::string_view(local).substr(colon + 1);
    auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    // The whole port text must parse. Inode 0 is skipped. The key takes the "socket:[12345]" form
    // that a process's descriptor links point to, so holds_any_socket can compare link targets
    // directly.
    if (error == std::errc() && end == hex.data() + hex.size() && value == port && inode != "0") {
      inodes.insert("socket:[" + inode + "]");
    }
  }
}

bool holds_any_socket(const std::filesystem::path& process, const std::set<std::string>& sockets) {
  std::error_code ec;
  // When the fd folder cannot be listed (another user's process, or one that has ended), the loop
  // never runs and the answer is false.
  for (std::filesystem::directory_iterator fd(process / "fd", ec), end; !ec && fd != end;
       fd.increment(ec)) {
    std::error_code link_ec;
    auto target = std::filesystem::read_symlink(fd->path(), link_ec);
    if (!link_ec && sockets.contains(target.string())) {
      return true;
    }
  }
  return false;
}

std::string command_line_of(const std::filesystem::path& process) {
  std::string text = read_whole(process / "cmdline");
  // cmdline separates arguments with NULs and ends with one; "a\0b\0" becomes "a b".
  while (!text.empty() && text.back() == '\0') {
    text.pop_back();
  }
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

}  // namespace

std::vector<ListeningProcess> tcp_listening_processes(std::uint16_t port) {
  std::set<std::string> sockets;
  collect_listening_inodes("/proc/net/tcp", port, sockets);
  collect_listening_inodes("/proc/net/tcp6", port, sockets);
  std::vector<ListeningProcess> found;
  // With no matching socket, the scan of every process is skipped.
  if (sockets.empty()) {
    return found;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator entry("/proc", ec), end; !ec && entry != end;
       entry.increment(ec)) {
    std::string name = entry->path().filename().string();
    std::int64_t pid = 0;
    // Only all-digit entries of /proc are processes; entries such as "self" fail the parse.
    auto [stop, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || stop != name.data() + name.size() ||
        !holds_any_socket(entry->path(), sockets)) {
      continue;
    }
    struct stat info {};
    // The owner of /proc/<pid> is the user the process runs as. A process that ended meanwhile
    // fails stat and is left out.
    if (::stat(entry->path().c_str(), &info) != 0) {
      continue;
    }
    // Each pid folder is visited once, so a process holding several matching sockets is listed
    // once.
    found.push_back(ListeningProcess{pid, info.st_uid, command_line_of(entry->path())});
  }
  return found;
}

std::uint32_t current_user_id() {
  return ::getuid();
}

void kill_process_now(std::int64_t pid) {
  // A pid of 0 or below would make kill signal a process group or every process it may reach, so
  // such pids are ignored.
  if (pid > 0) {
    (void)::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

}  // namespace studio::host
