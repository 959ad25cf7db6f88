/*
 * Loads the sentinel secrets once, from the fixtures JSON file, on the first call to sentinels(),
 * and keeps them for the life of the process.
 */
#include "support/sentinels.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace studio::testing {

const SentinelSecrets& sentinels() {
  // A function-local static is initialised once, even with concurrent first calls. The JSON is
  // parsed without exceptions, and the program aborts when it fails to parse or is not an object.
  // A missing key becomes an empty string.
  static const SentinelSecrets set = [] {
    const char* file = STUDIO_TEST_FIXTURES "/sentinel-secrets.json";
    std::ifstream in(file);
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
      std::fprintf(stderr, "cannot read the sentinel secrets of %s\n", file);
      std::abort();
    }
    return SentinelSecrets{json.value("password", ""), json.value("privateKey", ""),
                           json.value("apiKey", ""), json.value("channelToken", ""),
                           json.value("registryToken", "")};
  }();
  return set;
}

}  // namespace studio::testing
