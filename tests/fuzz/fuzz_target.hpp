#pragma once

// The fuzz targets share one libFuzzer binary, so that the sources under test are compiled once;
// STUDIO_FUZZ_TARGET names the target a run feeds. Each target is a function over the input bytes
// that checks a property of one reader and stops the run through expect() when it does not hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace studio::fuzz {

using TargetFunction = void (*)(std::string_view input);

// Registers a target under its name at start-up; the names are those of `make fuzz` and CTest.
struct TargetRegistration {
  TargetRegistration(std::string_view name, TargetFunction function);
};

#define STUDIO_FUZZ_TARGET(name)                                                                  \
  static void name##_fuzz_target(std::string_view input);                                         \
  static const ::studio::fuzz::TargetRegistration name##_registration{#name, name##_fuzz_target}; \
  static void name##_fuzz_target(std::string_view input)

// Stops the run with a report naming the broken property (libFuzzer keeps the input as a crash).
void expect(bool holds, std::string_view property);

// The input split in two: the first bytes steer the target (cut points, choices), the rest is the
// text under test. Reads past the steering bytes give 0.
class Steering {
 public:
  explicit Steering(std::string_view input, std::size_t steering_bytes);
  std::uint8_t next();
  std::string_view text() const { return text_; }

 private:
  std::string_view steering_;
  std::string_view text_;
};

// The text cut into pieces at points the steering bytes choose (each piece 0..255 bytes long);
// joined again the pieces give the text.
std::vector<std::string_view> cut_into_pieces(std::string_view text, Steering& steering);

}  // namespace studio::fuzz
