#pragma once

// Small pure helpers that cut command output, script output, manifests and listings into lines and
// fields and turn JSON lists into texts. No state, no failures.
//
// Terms:
// - Lines of a text: the pieces between line feeds, each without its line feed and without one
//   carriage return right before it. A final line feed ends the last line (no empty line after it);
//   an empty text has no lines. A carriage return elsewhere in a line stays.
// - Pieces at a separator: every piece between two separators, empty ones included; an empty text
//   is one empty piece.
// - Trimmed: Unicode White_Space removed at both ends.
//
// Functions returning std::string_view borrow from their input, which must outlive the result.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace studio {

// Whether the code point belongs to the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The byte length of the White_Space character that starts at text[at]; 0 when the character
// there is not white space (or not well-formed).
std::size_t white_space_at(std::string_view text, std::size_t at);

// The text without Unicode White_Space at either end (UTF-8 aware; invalid bytes are not space).
std::string_view trim_white_space(std::string_view text);

// Whether any character of the text is Unicode White_Space (invalid bytes are not space).
bool contains_white_space(std::string_view text);

// The lines of the text as defined above, unchanged otherwise.
std::vector<std::string_view> collect_text_lines(std::string_view text);

// The lines of the text, each trimmed; lines empty after trimming are dropped.
std::vector<std::string_view> collect_trimmed_lines(std::string_view text);

// The pieces at `separator` (a code point: "." or U+2502 at the callers), each trimmed, empty ones
// dropped.
std::vector<std::string_view> collect_trimmed_lines_of_text(std::string_view text,
                                                            char32_t separator);

// The pieces at ",", each trimmed, empty ones dropped, as a JSON array of strings.
nlohmann::json lines_to_json_strings(std::string_view text);

// At most `limit` lines, each trimmed, skipping lines that are empty or begin with "#"; lines after
// the limit are not looked at.
std::vector<std::string_view> collect_first_lines(std::string_view text, std::size_t limit);

// The pieces at `separator`, unchanged (no trimming, empty pieces kept).
std::vector<std::string_view> split_fields(std::string_view text, char separator);

// The runs of ASCII digits, each read as an unsigned 64-bit number; a run too long for 64 bits is
// dropped. "1.10.2-beta.3" gives 1, 10, 2, 3.
std::vector<std::uint64_t> collect_version_pieces(std::string_view text);

// The two texts (standard output first, then standard error) that are not empty, in that order.
std::vector<std::string_view> collect_non_empty_texts(std::string_view first,
                                                      std::string_view second);

// Whether an id from a request is made only of ASCII letters, digits, "-", "." and "_" (the rule
// for ids that go into command lines and file names). The empty text passes: "is required" is
// the callers' own test.
bool is_plain_request_id(std::string_view id);

// Copies of fixed words, e.g. to build an argument list.
std::vector<std::string> to_owned_strings(std::span<const std::string_view> words);

// The decimal texts of port numbers.
std::vector<std::string> port_texts(std::span<const std::uint16_t> ports);

// Of a JSON array's items: the strings that are not empty after trimming, trimmed. Items of other
// types are dropped; a value that is not an array gives nothing.
std::vector<std::string> collect_json_strings(const nlohmann::json& array);
std::vector<std::string_view> collect_json_string_refs(const nlohmann::json& array);

// "key: a, b" from the trimmed non-empty strings of the array under `key`; nothing when the member
// is missing, not an array, or has no such string.
std::optional<std::string> join_skill_names(const nlohmann::json& object, std::string_view key);

// join_skill_names for each key in order, keys that give nothing dropped.
std::vector<std::string> collect_joined_json_string_lists(const nlohmann::json& object,
                                                          std::span<const std::string_view> keys);

// The member values of a JSON object in ascending byte order of their keys; a value that is not an
// object gives nothing.
std::vector<const nlohmann::json*> collect_btree_entries(const nlohmann::json& object);

// Each item passed once, in order, to `make`; items for which it gives nothing are dropped. The
// record lists of the features (skill entries, findings, backup rows, ...) are built with this and
// their own per-item function.
template <class Items, class Make>
auto collect_items(Items&& items, Make&& make) {
  using Made = std::decay_t<decltype(*make(*std::begin(items)))>;
  std::vector<Made> out;
  for (auto&& item : items) {
    if (auto made = make(item)) {
      out.push_back(std::move(*made));
    }
  }
  return out;
}

// The values of a map moved into a list, keys dropped, in the map's iteration order.
template <class Map>
auto collect_map_entries(Map&& map) {
  std::vector<typename std::decay_t<Map>::mapped_type> out;
  out.reserve(map.size());
  for (auto& entry : map) {
    out.push_back(std::move(entry.second));
  }
  return out;
}

// For each entry of a map from provider id to that provider's models: a `Group` {provider id,
// models} whose models are sorted by their `id` in ascending byte order, stably (models with equal
// ids keep their order). The groups come in the map's iteration order; callers that need another
// order sort them.
template <class Group, class Map>
std::vector<Group> collect_catalog_models(Map models_by_provider) {
  std::vector<Group> groups;
  groups.reserve(models_by_provider.size());
  for (auto& [provider_id, models] : models_by_provider) {
    std::stable_sort(models.begin(), models.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    groups.push_back(Group{provider_id, std::move(models)});
  }
  return groups;
}

}  // namespace studio
