// Fuzz target for the JSON5 reader: any bytes must be read or refused without a crash, and text
// the strict JSON reader accepts must read to the very same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/json5.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  studio::runtime::Json5Error error;
  auto value = studio::runtime::parse_json5(text, &error);
  if (!value && (error.offset > size || error.message.empty())) {
    __builtin_trap();
  }
  auto limited = studio::runtime::parse_json5(text, nullptr, 8);
  // dump() writes NaN as null, so NaN compares equal to itself here.
  if (limited && (!value || limited->dump() != value->dump())) {
    __builtin_trap();
  }
  // The strict reader takes a NUL byte for the end of its input; such text is no JSON to compare.
  if (text.find('\0') != std::string_view::npos) {
    return 0;
  }
  nlohmann::json strict = nlohmann::json::parse(text, nullptr, false);
  if (!strict.is_discarded()) {
    // dump() also tells apart number kinds that compare equal (1 and 1.0).
    if (!value || value->dump() != strict.dump()) {
      __builtin_trap();
    }
  }
  return 0;
}
