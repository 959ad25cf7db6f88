// Downloads backup mirrors again and again until it is killed, for bench/soak/config-kill.sh:
//
//   mirror_download_driver <host> <port> <user> <private key file> <app data folder> <remote>...
//
// Logs in with the key once, then downloads each remote archive in turn, round after round, into
// the shared backup folder under <app data folder> (every remote path names the same archive
// file, so each download replaces the one before). Prints "ready" once logged in and one line
// "done <index>" after each download; a failure is printed and ends it with status 1.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "backups/remote_backup.hpp"
#include "ssh/session.hpp"

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: mirror_download_driver <host> <port> <user> <key file> <app data folder> "
                 "<remote>...\n");
    return 2;
  }
  studio::records::RemoteTessoranConnectionRequest login;
  login.host = argv[1];
  login.port = static_cast<std::uint16_t>(std::stoi(argv[2]));
  login.username = argv[3];
  login.auth_method = "ssh";
  std::stringstream key;
  key << std::ifstream(argv[4]).rdbuf();
  login.ssh_private_key = key.str();
  studio::App app(studio::AppParts{.app_data_dir = argv[5]});
  std::vector<std::string> remotes(argv + 6, argv + argc);

  auto session = studio::ssh::open_ssh_session(login, studio::ssh::kSshLongTimeout);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::size_t round = 0;; ++round) {
    const std::size_t index = round % remotes.size();
    auto mirror = studio::backups::download_backup_mirror(app, *session, remotes[index], {});
    if (!mirror) {
      std::fprintf(stderr, "%s\n", mirror.error().c_str());
      return 1;
    }
    std::printf("done %zu\n", index);
    std::fflush(stdout);
  }
}
