/*
 * Lets automated window tests point an outside HTTPS service at a local server. A fixed table maps
 * each service name to a function that sets both its base address and its CA file.
 * point_service_at_stub checks the service name, the base and the CA path, and calls the hook only
 * when all of them pass, so a refused request changes nothing.
 */
#include "shell/window/test_doors.hpp"

#include <array>
#include <filesystem>
#include <string_view>

#include "dashboard/release_check.hpp"
#include "skills/registry_search.hpp"

namespace studio::shell {

namespace {

struct ServiceDoor {
  std::string_view service;
  // Sets the address and the CA file together, so a service is never left pointing at a new host
  // while trusting the old certificate.
  void (*point)(const std::string& base, const std::filesystem::path& ca_file);
};

constexpr std::array<ServiceDoor, 2> kServiceDoors{{
    {"release",
     [](const std::string& base, const std::filesystem::path& ca_file) {
       dashboard::set_release_api_base_for_testing(base);
       dashboard::set_release_ca_file_for_testing(ca_file);
     }},
    {"registry",
     [](const std::string& base, const std::filesystem::path& ca_file) {
       skills::set_registry_base_for_testing(base);
       skills::set_registry_ca_file_for_testing(ca_file);
     }},
}};

bool is_loopback_https(std::string_view base) {
  constexpr std::string_view kPrefix = "https://127.0.0.1";
  if (!base.starts_with(kPrefix))
    return false;
  std::string_view rest = base.substr(kPrefix.size());
  if (rest.empty())
    return true;
  if (rest.front() != ':' || rest.size() == 1)
    return false;
  return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

std::string text_member(const nlohmann::json& args, const char* name) {
  auto it = args.find(name);
  // A missing or non-string member reads as an empty text, which then fails the later checks.
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string point_service_at_stub(const nlohmann::json& args) {
  const std::string service = text_member(args, "service");
  const std::string base = text_member(args, "base");
  const std::string ca_file = text_member(args, "caFile");
  const ServiceDoor* door = nullptr;
  // The loop does not stop at the first match. With distinct names in the table, at most one entry
  // can match anyway.
  for (const ServiceDoor& candidate : kServiceDoors) {
    if (candidate.service == service)
      door = &candidate;
  }
  if (door == nullptr)
    return "test.endpoints: no test door for the service '" + service + "' in this build";
  if (!is_loopback_https(base))
    return "test.endpoints: base must be an https address on 127.0.0.1 without a path";
  // The CA path is checked only for being non-empty and absolute here. Whether the file exists is
  // left to the service hook.
  if (ca_file.empty() || !std::filesystem::path(ca_file).is_absolute())
    return "test.endpoints: caFile must be the absolute path of the stand-in's certificate";
  door->point(base, ca_file);
  return {};
}

}  // namespace studio::shell
