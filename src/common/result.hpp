#pragma once

#include <expected>
#include <string>

namespace studio {

// What every work function returns: the value, or the user-facing error text exactly as it is to be
// shown. Exceptions never cross a work function's boundary; they become this text instead.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace studio
