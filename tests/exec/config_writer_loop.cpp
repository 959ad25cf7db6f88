// Saves the configuration file at argv[1] again and again until it is killed. Each save bumps "n"
// and writes a payload whose size and letter follow from n, so that any copy of the file can be
// checked to be one complete version.
#include <cstdio>
#include <string>

#include "runtime/config_document.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: config_writer_loop CONFIG_PATH\n");
    return 2;
  }
  while (true) {
    auto saved = runtime::write_config_file(argv[1], [](runtime::TessoranConfig& config) {
      std::uint64_t n = config.value("n", std::uint64_t{0}) + 1;
      config["n"] = n;
      config["payload"] = std::string(20000 + (n % 50) * 400, static_cast<char>('a' + n % 26));
    });
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
  }
}
