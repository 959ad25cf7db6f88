/*
 * Keeps what a test run leaves behind for later scanning, under test-records in the build
 * directory. keep_event appends one JSON line per event to a file for this process. keep_logs_of
 * copies a home's .log files into a folder for this process and home, keeping their paths relative
 * to the home. Filesystem errors are ignored rather than reported.
 */
#include "support/test_records.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace studio::testing {

namespace fs = std::filesystem;

namespace {

const fs::path& records_dir() {
  static const fs::path dir = fs::path(STUDIO_BINARY_DIR) / "test-records";
  return dir;
}

}  // namespace

void keep_event(std::string_view name, std::string_view payload_json) {
  std::error_code ignored;
  fs::create_directories(records_dir(), ignored);
  // One file per process, e.g. events-4242.jsonl for pid 4242, so test programs running at the
  // same time write separate files.
  const fs::path file = records_dir() / ("events-" + std::to_string(::getpid()) + ".jsonl");
  std::string line =
      "{\"event\":\"" + std::string(name) + "\",\"payload\":" + std::string(payload_json) + "}\n";
  // One append per event: threads of the process never interleave their lines.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
}

void keep_logs_of(const fs::path& home) {
  std::error_code ec;
  fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, ec);
  const fs::path kept =
      records_dir() / "homes" / (std::to_string(::getpid()) + "-" + home.filename().string());
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // is_regular_file follows links, so the symlink check is what leaves out links to regular
    // files.
    if (it->path().extension() != ".log" || !it->is_regular_file(ignored) ||
        it->is_symlink(ignored)) {
      continue;
    }
    const fs::path to = kept / fs::relative(it->path(), home, ignored);
    fs::create_directories(to.parent_path(), ignored);
    fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace studio::testing
