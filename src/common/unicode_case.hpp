#pragma once

// Lower-casing of text for comparisons and orderings that users see: full Unicode lower-casing
// where the rule asks for it (provider ids, skill names), ASCII-only where it does not.

#include <string>
#include <string_view>

namespace studio {

// Every code point replaced by its full lower-case form (U+0130 becomes "i" and U+0307; capital
// sigma always becomes U+03C3, without the final-form context rule). Ill-formed bytes are kept
// as they are.
std::string unicode_lower(std::string_view text);

// Only the letters A to Z lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace studio
