#pragma once

// This machine's configuration file as the reports over it read it: its path as text, whether
// anything was there before reading, and the document.

#include <string>

#include "common/result.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

struct LocalConfigReading {
  std::string path_text;  // bytes that are not UTF-8 replaced
  bool exists = false;    // something exists at the path (looked at before the read)
  runtime::TessoranConfig config;
};

// A missing file reads as {}; a home that cannot be found or a file that cannot be read or
// parsed answers the texts of local_config_path and read_local_config.
Result<LocalConfigReading> read_local_config_for_report();

}  // namespace studio::config
