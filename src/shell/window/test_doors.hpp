#pragma once

// The window's automation-only facility `test.endpoints`: points an outside HTTPS service at a
// local stand-in through that service's in-process test hook. Never part of a release build.

#include <nlohmann/json.hpp>
#include <string>

namespace studio::shell {

// Reads {service, base, caFile}: `base` must be an https address on 127.0.0.1 and `caFile` the
// stand-in's certificate. Answers the refusal text, or an empty text once the service points there.
std::string point_service_at_stub(const nlohmann::json& args);

}  // namespace studio::shell
