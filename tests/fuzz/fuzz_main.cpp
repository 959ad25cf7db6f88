// The one entry of the fuzz binary: picks the target named by STUDIO_FUZZ_TARGET and hands it
// every input.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz_target.hpp"

namespace studio::fuzz {

namespace {

// A function-local static is built on first use, so registrations made by other files' static
// initialisers find it ready whatever order those files initialise in; std::less<> lets find take
// a string_view without copying.
std::map<std::string, TargetFunction, std::less<>>& registry() {
  static std::map<std::string, TargetFunction, std::less<>> targets;
  return targets;
}

// Set once by LLVMFuzzerInitialize before any input arrives.
TargetFunction chosen = nullptr;

}  // namespace

TargetRegistration::TargetRegistration(std::string_view name, TargetFunction function) {
  registry().emplace(std::string(name), function);
}

// Aborting makes the fuzzer record the current input as a crash; %.*s prints the view, which need
// not end in NUL.
void expect(bool holds, std::string_view property) {
  if (!holds) {
    std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(property.size()),
                 property.data());
    std::abort();
  }
}

Steering::Steering(std::string_view input, std::size_t steering_bytes) {
  // Input shorter than steering_bytes becomes all steering, and the text is empty.
  std::size_t split = input.size() < steering_bytes ? input.size() : steering_bytes;
  steering_ = input.substr(0, split);
  text_ = input.substr(split);
}

std::uint8_t Steering::next() {
  // Once the steering bytes run out, it returns 0 rather than failing, so callers can read past
  // the end.
  if (steering_.empty()) {
    return 0;
  }
  auto byte = static_cast<std::uint8_t>(steering_.front());
  steering_.remove_prefix(1);
  return byte;
}

std::vector<std::string_view> cut_into_pieces(std::string_view text, Steering& steering) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    // Each steering byte gives the next piece's length, clipped to what is left; a zero byte or no
    // steering takes the rest. For example, bytes 3 then 0 cut "abcdefg" into "abc" and "defg".
    std::size_t length = steering.next();
    if (length == 0) {
      length = text.size();  // no steering left: the rest in one piece
    }
    length = length < text.size() ? length : text.size();
    pieces.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return pieces;
}

}  // namespace studio::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace studio::fuzz;
  const char* name = std::getenv("STUDIO_FUZZ_TARGET");
  // "list" prints the names, for the scripts that run every target.
  if (name && std::string_view(name) == "list") {
    for (const auto& [target, function] : registry()) {
      std::printf("%s\n", target.c_str());
    }
    std::exit(0);
  }
  // A missing or unknown name lists the known targets and exits with status 2 before any input
  // runs.
  auto found = name ? registry().find(std::string_view(name)) : registry().end();
  if (found == registry().end()) {
    std::fprintf(stderr, "STUDIO_FUZZ_TARGET must name one of:");
    for (const auto& [target, function] : registry()) {
      std::fprintf(stderr, " %s", target.c_str());
    }
    std::fprintf(stderr, "\n");
    std::exit(2);
  }
  chosen = found->second;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // chosen is not null here, because initialisation exits when no target matches.
  studio::fuzz::chosen(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
