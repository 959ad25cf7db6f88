// The pure readers of the Linux system files.

#include <charconv>
#include <set>

#include "common/text.hpp"
#include "host/system_reading.hpp"

namespace studio::host::system_text {

namespace {

// The whitespace-separated words of a line.
std::vector<std::string_view> words_of(std::string_view line) {
  // Splits only on blanks and tabs, and runs of them yield no empty words, so "  a\t b " gives a
  // and b. The views point into the caller's text and live only as long as it does.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) {
      break;
    }
    std::size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) {
      end = line.size();
    }
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Accepts only a word made entirely of digits: "12kB" fails because from_chars stops before the
// end, and a value above the uint64 range fails with an error.
std::optional<std::uint64_t> read_u64(std::string_view word) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return value;
}

// Decodes backslash escapes followed by exactly three octal digits into one byte each; for example
// "\040" gives 0*64+4*8+0 = 32, a blank. Any other backslash is copied as it stands.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The size check makes sure the backslash and three digits all lie inside the field; it cannot
    // underflow because i < size.
    if (field[i] == '\\' && field.size() - i >= 4) {
      auto octal = field.substr(i + 1, 3);
      if (octal.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(
            static_cast<char>((octal[0] - '0') * 64 + (octal[1] - '0') * 8 + (octal[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

std::optional<ProcessorTimes> parse_proc_stat(std::string_view text) {
  for (std::string_view line : collect_text_lines(text)) {
    auto words = words_of(line);
    // Only a line whose first word is exactly "cpu" counts, so "cpu0" and similar lines are
    // skipped; the first matching line decides the result.
    if (words.empty() || words[0] != "cpu") {
      continue;
    }
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    if (words.size() < 5) {
      // Fewer than four figures after the label means there is no idle column to read.
      return std::nullopt;
    }
    ProcessorTimes times;
    // Sums at most the first eight figures, so any columns after steal stay out of the total.
    // Columns 4 and 5 (idle and iowait) also go to idle; for example "cpu 10 0 5 80 5" gives total
    // 100 and idle 85.
    for (std::size_t i = 1; i < words.size() && i <= 8; ++i) {
      auto value = read_u64(words[i]);
      if (!value) {
        return std::nullopt;
      }
      times.total += *value;
      if (i == 4 || i == 5) {
        times.idle += *value;
      }
    }
    return times;
  }
  return std::nullopt;
}

// Busy share of the interval in percent. For example, before total 1000 idle 800 and after total
// 1200 idle 950 give passed 200, idle 150, and (200-150)*100/200 = 25. Counters that did not
// advance or went backwards give 0.
double processor_usage_between(const ProcessorTimes& before, const ProcessorTimes& after) {
  if (after.total <= before.total || after.idle < before.idle) {
    return 0.0;
  }
  double passed = static_cast<double>(after.total - before.total);
  double idle = static_cast<double>(after.idle - before.idle);
  // Keeps the result within 0..100 when the idle figures rose by more than the total did.
  if (idle > passed) {
    return 0.0;
  }
  return (passed - idle) * 100.0 / passed;
}

MemoryFigures parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> total, available, free;
  for (std::string_view line : collect_text_lines(text)) {
    auto words = words_of(line);
    // Lines without a numeric second word are skipped, and a key that repeats keeps its last
    // value.
    if (words.size() < 2) {
      continue;
    }
    auto value = read_u64(words[1]);
    if (!value) {
      continue;
    }
    // Values are in kibibytes ("kB" in the file).
    std::uint64_t bytes = *value * 1024;
    if (words[0] == "MemTotal:") {
      total = bytes;
    } else if (words[0] == "MemAvailable:") {
      available = bytes;
    } else if (words[0] == "MemFree:") {
      free = bytes;
    }
  }
  // MemFree stands in when MemAvailable is absent; a figure missing entirely reads as 0.
  return {total.value_or(0), available ? *available : free.value_or(0)};
}

std::vector<MountEntry> parse_mounts(std::string_view text) {
  std::vector<MountEntry> entries;
  for (std::string_view line : collect_text_lines(text)) {
    auto words = words_of(line);
    if (words.size() < 3) {
      continue;
    }
    // The first two fields are unescaped and the third, the type, is kept as written; lines with
    // fewer than three words are dropped.
    entries.push_back(
        {unescape_mount_field(words[0]), unescape_mount_field(words[1]), std::string(words[2])});
  }
  return entries;
}

bool is_virtual_fs_type(std::string_view fs_type) {
  static const std::set<std::string_view> kVirtual = {
      "autofs", "binfmt_misc", "bpf",      "cgroup",          "cgroup2",    "configfs",  "debugfs",
      "devpts", "devtmpfs",    "efivarfs", "fusectl",         "hugetlbfs",  "mqueue",    "nsfs",
      "proc",   "pstore",      "ramfs",    "rpc_pipefs",      "securityfs", "selinuxfs", "squashfs",
      "sysfs",  "tmpfs",       "tracefs",  "fuse.gvfsd-fuse", "fuse.portal"};
  // Exact, case-sensitive match against the fixed list. A type not in it counts as a real file
  // system, so read_disks goes on to statvfs it.
  return kVirtual.contains(fs_type);
}

std::string parse_cpuinfo_model_name(std::string_view text) {
  for (std::string_view line : collect_text_lines(text)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    // The first "model name" key wins, with key and value both trimmed; no such line gives an
    // empty string.
    if (trim_white_space(line.substr(0, colon)) == "model name") {
      return std::string(trim_white_space(line.substr(colon + 1)));
    }
  }
  return {};
}

std::optional<std::string> parse_os_release_pretty_name(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  for (std::string_view line : collect_text_lines(text)) {
    line = trim_white_space(line);
    if (!line.starts_with(kKey)) {
      continue;
    }
    // Only the first trimmed line starting with PRETTY_NAME= is used. One pair of matching outer
    // quotes is removed, so PRETTY_NAME="My System 1" gives My System 1.
    std::string_view value = line.substr(kKey.size());
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    value = trim_white_space(value);
    if (value.empty()) {
      // An empty value gives nullopt, just like a missing key, so read_system then goes on to its
      // second file.
      return std::nullopt;
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace studio::host::system_text
