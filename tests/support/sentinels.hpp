#pragma once

// The fixed secrets tests hand to the program, one set for every test and tool
// (tests/fixtures/sentinel-secrets.json): the check that runs after the tests (secret_scan.py)
// fails when any of them shows up in a log, a standard error capture or a recorded event.

#include <string>

namespace studio::testing {

struct SentinelSecrets {
  std::string password;
  std::string private_key;  // looks like an OpenSSH private key; authenticates nowhere
  std::string api_key;
  std::string channel_token;
  std::string registry_token;
};

// The set, read once from the fixtures folder; a missing or broken file aborts the program.
const SentinelSecrets& sentinels();

}  // namespace studio::testing
